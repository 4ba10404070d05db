#pragma once
// The file a snapshot goes to. The window asks whether to overwrite that file and the controller
// writes it, so both take the name from here: were they to differ, a name the window checked
// could be written as another file that nobody was asked about.
#include <string>

// The chosen path as it stands when ".jpg" occurs in it after its first character, else the
// path with ".jpg" appended: "shot" -> "shot.jpg", "x.jpg.bak" as it is, ".jpg" -> ".jpg.jpg".
std::u16string SnapshotFileName(const std::u16string& chosen);

#pragma once
// What the main window plays: the kind the source dialog chooses, the main window keeps, and the
// file list checks for. The letters are the ones the window always used.

enum class SourceKind : char {
    None = 0,    // before start-up: nothing the player can open
    Card = 'C',  // a camera card in a card reader
    File = 'F',  // one recording file (no current operation chooses it)
    List = 'L',  // a list of paths: dropped files, or the one file or folder the dialog chose
};

// A kind the player opens: every kind but None.
constexpr bool Playable(SourceKind kind) {
    return kind != SourceKind::None;
}

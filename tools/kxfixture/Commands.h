#pragma once
// Each command gets the arguments after its own name and returns the process exit code.
int RunRecCommand(int argc, char** argv);   // RecMaker.cpp
int RunCardCommand(int argc, char** argv);  // CardMaker.cpp

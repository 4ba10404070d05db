#pragma once
// Each command gets the arguments after its own name and returns the process exit code.
int RunRecCommand(int argc, char** argv);   // RecMaker.cpp
int RunCardCommand(int argc, char** argv);  // CardMaker.cpp

// One line for each option of each command (printed by kxfixture without arguments and with a
// command's usage error).
extern const char* const kRecUsage;   // RecMaker.cpp
extern const char* const kCardUsage;  // CardMaker.cpp

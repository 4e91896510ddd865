// The command interpreter that RunShell starts when COMSPEC names none.
#include "command/copy.h"

int main(int argc, char** argv) { return feldkorb::InterpreterMain(argc, argv); }

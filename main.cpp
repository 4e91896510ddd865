// feldkorb FILE.html: extracts the defaults of the form fields of a page.
#include "program/entry.h"

int main(int argc, char** argv) { feldkorb::RunProgram(argc, argv); }

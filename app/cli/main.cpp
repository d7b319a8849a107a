// The quillo executable.
#include <cstdlib>
#include <iostream>

#include "app/Quillo.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    int status = app::runQuillo(args, std::cout, std::cerr);
    // The application's objects are kept to the end (threads may still hold them): the process
    // ends here without tearing them down. Settings and the library are on disk already.
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(status);
}

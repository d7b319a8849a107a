// The quillo executable.
#include <iostream>

#include "app/Quillo.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return app::runQuillo(args, std::cout, std::cerr);
}

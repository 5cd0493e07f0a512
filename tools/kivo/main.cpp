/*
 * Entry point: passes the arguments and standard streams to the command runner.
 */
#include "kivo/cli/Commands.h"

#include <iostream>

int main (int argc, char** argv)
{
    return kivo::tool::run (argc, argv, std::cin, std::cout, std::cerr);
}

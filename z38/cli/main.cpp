// Z38 entry, on every system: the window without arguments, the one-shot
// command-line capture with them. (A Windows program without a console
// starts here too: MinGW's start-up calls main.)
#include "z38/cli/LinkedDriver.h"
#include "z38/cli/Z38Program.h"

int main(int argc, char **argv)
{
    z38::LinkedDriver driver;
    return z38::runZ38(*z38::thisSystem(argc, argv), driver);
}

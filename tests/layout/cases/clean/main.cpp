/*
 * Includes one header and returns 0 from a main that does nothing.
 */
#include "win/Win.h"

int main()
{
    return 0;
}

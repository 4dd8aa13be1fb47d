// Numbers of the program's own resources, shared by the resource script and
// the code that loads them.
#pragma once

#define VELKO_ICON 1
#define VELKO_VELKERO_PNG 101

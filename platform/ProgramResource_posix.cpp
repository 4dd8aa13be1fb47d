/*
 * Answers every look-up with an empty string, whatever the number.
 */
#include "platform/ProgramResource.h"

std::string ProgramResource(int) { return {}; }

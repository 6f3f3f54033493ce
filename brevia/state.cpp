#include "state.h"

int16_t iVersion = 0;
std::string szComments;

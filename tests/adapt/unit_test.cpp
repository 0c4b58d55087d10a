#include "adapttest.h"

#include "function_module.h"

#include "res.h"

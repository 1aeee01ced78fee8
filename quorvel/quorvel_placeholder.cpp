#include "quorvel/Quorvel.h"

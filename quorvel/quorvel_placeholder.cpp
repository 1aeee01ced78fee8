#include "quorvel/QuorvelTesting.h"

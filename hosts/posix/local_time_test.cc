#include "hosts/posix/local_time.h"

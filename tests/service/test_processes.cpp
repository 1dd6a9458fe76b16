#include "tests/service/service_fixture.h"

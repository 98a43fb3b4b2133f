#include "art_fixture.h"

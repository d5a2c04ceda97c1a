// What only these formats have, beyond what every packed format's fixture
// is tested for in packed_mod_test.cpp: none yet.
#include <gtest/gtest.h>

#include "tavro/recipe/runner.hpp"

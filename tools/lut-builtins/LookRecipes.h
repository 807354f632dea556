#pragma once

#include "LookGrade.h"

#include <span>
#include <string_view>

namespace framewell::lutbuiltins {

// How one built-in look is made: its lattice size and its grade.
struct LookRecipe {
    std::string_view id;
    int dimension = 17;
    LookGrade grade;
};

// One recipe for every built-in look, in the table's order.
std::span<const LookRecipe> lookRecipes();

}  // namespace framewell::lutbuiltins

// Orbilane's core: the records, error kinds and operations the front ends use.
#pragma once

#include "orbilane/analysis.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/exports.hpp"
#include "orbilane/json_text.hpp"
#include "orbilane/number_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/text.hpp"

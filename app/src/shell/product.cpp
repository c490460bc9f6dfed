/*
 * Builds the window title, with a leading star when `changed` is set.
 */
#include "shell/product.h"

#include <fmt/format.h>

std::string window_title(bool changed, std::string_view project_name) {
    return fmt::format("{}{} - {} {} (beta)", changed ? "* " : "", project_name, kProductWord, kEditionWord);
}

#include "compact/compact_level.h"

compact_model compact_model_of_level(int32_t) { return compact_model_counting; }

const char* compact_model_name(int32_t model) {
    switch (model) {
    case compact_model_counting: return "counting";
    }
    return "unknown";
}

#include "engine/core/parts.h"

EngineParts& GetEngineParts() {
    static EngineParts parts;
    return parts;
}

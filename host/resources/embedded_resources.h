// The launcher's resources, built into the host from res/.
#pragma once

#include <cstddef>

namespace host::res {

struct EmbeddedResource {
    const char *name;
    const unsigned char *data;
    size_t size;
};

// Every resource, then an entry with a null name.
extern const EmbeddedResource kEmbeddedResources[];

} // namespace host::res

// Objects stored inside object streams (/Type /ObjStm).
#pragma once

#include "pdf/doc.h"

namespace qf {

class workers;

// Decodes every object stream into an arena block and appends one entry per contained object;
// with a pool, several streams at once, the table the same.
void unpack_object_streams(doc& d, workers* pool = nullptr);

} // namespace qf

#pragma once
// Large buffers of a run (a manifest's entries, its signed bytes, the install record's text) are
// written once from start to end. Mapping their pages one fault at a time costs more than the
// writing itself on a virtual machine; huge pages, where the system gives them, take one fault
// for 2 MiB. Only an optimisation: every failure is ignored.
#include <cstddef>

namespace pelmoran::core {

// Asks for huge pages for the whole 2 MiB blocks inside [data, data + length).
void advise_huge_pages(void* data, std::size_t length);

// The same, then maps every page of [data, data + length) for writing in one call. For any buffer
// that will be filled: on a virtual machine one fault per 4 KiB page costs some 16 us, the call a
// small part of that, and huge pages alone are not given to a buffer that starts off a 2 MiB line.
void prepare_for_writing(void* data, std::size_t length);

}  // namespace pelmoran::core

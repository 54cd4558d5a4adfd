/*
 * Keeps the host's vector and context for the rest of the module, and lets the module replace the
 * hooks in its entry record.
 */
#include "binding.h"

namespace qelmod {

uint64_t* g_host_vector = nullptr;
void* g_host_context = nullptr;
qel::services_record* g_services = nullptr;

image_information* binding_main(uint64_t* vector, void* context, const image_information* image) {
  g_host_vector = vector;
  g_host_context = context;
  g_services =
      vector ? reinterpret_cast<qel::services_record*>(vector[qel::kWordServices]) : nullptr;
  return const_cast<image_information*>(image);
}

int64_t image_hook_default1() { return 1; }
int64_t image_hook_default3() { return 1; }
// Looks the service up at each call, because the entry record refers to this function before
// binding_main has stored the vector.
uint64_t host_default_hook2() { return host_entry<qel::svc::default_hook2, uint64_t (*)()>()(); }

// Null puts the default back, so the hook is never left null.
void image_set_hook1(void* hook) {
  g_entry_record.hook1 = hook ? hook : reinterpret_cast<void*>(&image_hook_default1);
}
void image_set_hook2(void* hook) {
  g_entry_record.hook2 = hook ? hook : reinterpret_cast<void*>(&host_default_hook2);
}
void image_set_hook3(void* hook) {
  g_entry_record.hook3 = hook ? hook : reinterpret_cast<void*>(&image_hook_default3);
}

}  // namespace qelmod

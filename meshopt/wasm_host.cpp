// The simplifier session (both of its calls) and
// meshopt_simplifyWithAttributes on top of the wasm2c translation of the npm
// meshoptimizer simplifier module.
//
// Each session gets a fresh module instance whose linear memory holds the
// arrays: the caller writes the inputs there, the translated function runs
// on them, and the result is read where it was written. Every trap of the
// module (memory that cannot grow, an out-of-bounds access, anything else)
// ends in std::bad_alloc; the instance is freed when the session closes. The
// tool handles that as its allocation-failure path.
//
// Not thread-safe: the runtime keeps one global jump buffer for traps.

#include "qelt_meshopt.h"
#include "session_fields.h"
#include "simplifier_session.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "meshopt_simplifier_wasm.h"
#include "wasm-rt-impl.h"

#if WASM_RT_MEMCHECK_SIGNAL_HANDLER
#include <signal.h>
#include <sys/mman.h>
#endif

// Arrays are copied into linear memory byte for byte, which matches the
// module's little-endian view only on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "little-endian host required");

namespace {

using Instance = Z_meshopt_simplifier_instance_t;

constexpr uint64_t kPageBytes = 65536;
// One page short of the 4 GiB that wasm32 can address: wabt 1.0.32 computes
// the byte size of 65,536 pages in 32 bits, so the runtime would see a
// 0-byte memory (and the explicit-bounds grow would realloc to 0 bytes).
constexpr uint32_t kMaxPages = 65535;
constexpr uint64_t kMemoryLimit = kMaxPages * kPageBytes;
constexpr uint32_t kSbrkFailed = 0xffffffffu;
// The module's simplifier reads 3 floats per position and attribute_count
// floats per vertex; we copy just those, packed.
constexpr uint64_t kPositionBytes = 3 * sizeof(float);

#if WASM_RT_MEMCHECK_SIGNAL_HANDLER
// Address space that wasm_rt_allocate_memory reserves per memory in
// guard-page mode, and the module's initial memory size.
constexpr size_t kGuardReservation = size_t(8) << 30;
constexpr size_t kInitialMemoryBytes = 65536;
struct sigaction g_trap_segv;
struct sigaction g_trap_bus;
#endif

bool g_runtime_ready = false;

// The counts of one call.
struct Counts {
    size_t vertex_count;
    size_t index_count;
    size_t attribute_count;
    bool lock;  // with a vertex_lock array
};

// Byte sizes of everything the call places in linear memory.
struct Layout {
    uint32_t error;
    uint32_t destination;
    uint32_t positions;
    uint32_t attributes;
    uint32_t weights;
    uint32_t indices;
    uint32_t lock;
    uint64_t total;  // with the module's sbrk rounding to 4 bytes
};

// Where each array starts in linear memory.
struct Placement {
    uint32_t error;
    uint32_t destination;
    uint32_t positions;
    uint32_t attributes;
    uint32_t weights;
    uint32_t indices;
    uint32_t lock;  // 0 without a lock array
};

// The backend record of a session.
struct WasmSession {
    Instance instance;
    Counts counts;
    Placement at;
};

// Sets *bytes to count * unit and adds it, rounded as sbrk rounds, to
// *total; false when that passes the linear memory limit.
bool add_array(uint64_t count, uint64_t unit, uint32_t* bytes, uint64_t* total) {
    if (unit != 0 && count > kMemoryLimit / unit) return false;
    uint64_t size = count * unit;
    *total += (size + 3) & ~uint64_t(3);
    if (*total > kMemoryLimit) return false;
    *bytes = static_cast<uint32_t>(size);
    return true;
}

// False when the call cannot fit in linear memory. Besides the arrays we
// place, the module keeps at least 64 bytes per vertex (16 per attribute
// for its attribute gradients) and 16 per index, and computes those table
// sizes in 32 bits: a call whose tables would reach 4 GiB could never fit,
// and is refused here before a size can wrap inside the module.
bool plan_layout(const Counts& c, Layout* out) {
    Layout l = {};
    uint64_t vertex_unit = c.attribute_count < 4 ? 64 : 16 * uint64_t(c.attribute_count);
    if (c.attribute_count > kMemoryLimit / 16 || c.vertex_count > kMemoryLimit / vertex_unit ||
        c.index_count > kMemoryLimit / 16)
        return false;
    bool ok = add_array(1, sizeof(float), &l.error, &l.total) &&
              add_array(c.index_count, sizeof(unsigned int), &l.destination, &l.total) &&
              add_array(c.vertex_count, kPositionBytes, &l.positions, &l.total) &&
              add_array(c.vertex_count, c.attribute_count * sizeof(float), &l.attributes, &l.total) &&
              add_array(c.attribute_count, sizeof(float), &l.weights, &l.total) &&
              add_array(c.index_count, sizeof(unsigned int), &l.indices, &l.total) &&
              add_array(c.lock ? c.vertex_count : 0, 1, &l.lock, &l.total);
    *out = l;
    return ok;
}

#if WASM_RT_MEMCHECK_SIGNAL_HANDLER
// The runtime's SIGSEGV/SIGBUS handler turns any fault into a trap, so it is
// only in place while the module runs; elsewhere a fault stays a crash (and
// ASan keeps its own handler).
void swap_trap_handlers(struct sigaction* saved_segv, struct sigaction* saved_bus) {
    sigaction(SIGSEGV, &g_trap_segv, saved_segv);
    sigaction(SIGBUS, &g_trap_bus, saved_bus);
}

void restore_handlers(const struct sigaction* saved_segv, const struct sigaction* saved_bus) {
    sigaction(SIGSEGV, saved_segv, nullptr);
    sigaction(SIGBUS, saved_bus, nullptr);
}

// wasm_rt_allocate_memory aborts with a message when it cannot reserve its
// address space (e.g. under ulimit -v); probe first so that becomes
// std::bad_alloc like any other shortage.
bool can_reserve_memory() {
    void* p = mmap(nullptr, kGuardReservation, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    bool ok = mprotect(p, kInitialMemoryBytes, PROT_READ | PROT_WRITE) == 0;
    munmap(p, kGuardReservation);
    return ok;
}
#endif

void init_runtime() {
    if (g_runtime_ready) return;
#if WASM_RT_MEMCHECK_SIGNAL_HANDLER
    struct sigaction host_segv;
    struct sigaction host_bus;
    sigaction(SIGSEGV, nullptr, &host_segv);
    sigaction(SIGBUS, nullptr, &host_bus);
    wasm_rt_init();
    sigaction(SIGSEGV, &host_segv, &g_trap_segv);
    sigaction(SIGBUS, &host_bus, &g_trap_bus);
#else
    wasm_rt_init();
#endif
    Z_meshopt_simplifier_init_module();
    g_runtime_ready = true;
}

void free_instance(Instance* instance) {
#if WASM_RT_MEMCHECK_SIGNAL_HANDLER
    uint8_t* data = Z_meshopt_simplifierZ_memory(instance)->data;
    Z_meshopt_simplifier_free(instance);
    // The runtime unmaps only the pages in use; release the rest of the
    // reservation too, or every call leaks 8 GiB of address space.
    if (data) munmap(data, kGuardReservation);
#else
    Z_meshopt_simplifier_free(instance);
#endif
}

// Reserves bytes at the module's break; kSbrkFailed if memory cannot grow.
uint32_t reserve(Instance* instance, uint32_t bytes) {
    return Z_meshopt_simplifierZ_sbrk(instance, bytes);
}

// The module steps, each run by run_guarded. Any of them may trap; their
// frames hold only plain data, so the longjmp past them is well defined.
struct PlaceStep {
    Instance* instance;
    const Layout* layout;
    Placement* at;
};

bool place_arrays(void* context) {
    const PlaceStep& p = *static_cast<PlaceStep*>(context);
    const Layout& l = *p.layout;
    Z_meshopt_simplifierZ___wasm_call_ctors(p.instance);

    uint32_t base = reserve(p.instance, 0);
    if (base > kMemoryLimit - l.total) return false;
    Placement at = {};
    at.error = reserve(p.instance, l.error);
    at.destination = reserve(p.instance, l.destination);
    at.positions = reserve(p.instance, l.positions);
    at.attributes = reserve(p.instance, l.attributes);
    at.weights = reserve(p.instance, l.weights);
    at.indices = reserve(p.instance, l.indices);
    at.lock = l.lock ? reserve(p.instance, l.lock) : 0;
    // A failed sbrk returns kSbrkFailed; since the total fits below the
    // limit, no successful reservation can start there.
    if (at.error == kSbrkFailed || at.destination == kSbrkFailed || at.positions == kSbrkFailed ||
        at.attributes == kSbrkFailed || at.weights == kSbrkFailed || at.indices == kSbrkFailed ||
        at.lock == kSbrkFailed)
        return false;
    *p.at = at;
    return true;
}

struct SimplifyStep {
    WasmSession* session;
    uint32_t index_count;
    uint32_t target;
    float target_error;
    unsigned int options;
    uint32_t count;
};

// meshopt_simplifyWithUpdate in place: indices, positions and attributes
// are rewritten where they lie.
bool update_in_module(void* context) {
    SimplifyStep& s = *static_cast<SimplifyStep*>(context);
    const Counts& c = s.session->counts;
    const Placement& at = s.session->at;
    s.count = Z_meshopt_simplifierZ_meshopt_simplifyWithUpdate(
        &s.session->instance, at.indices, s.index_count, at.positions,
        static_cast<uint32_t>(c.vertex_count), static_cast<uint32_t>(kPositionBytes), at.attributes,
        static_cast<uint32_t>(c.attribute_count * sizeof(float)), at.weights,
        static_cast<uint32_t>(c.attribute_count), at.lock, s.target, s.target_error, s.options, at.error);
    return true;
}

bool simplify_in_module(void* context) {
    SimplifyStep& s = *static_cast<SimplifyStep*>(context);
    const Counts& c = s.session->counts;
    const Placement& at = s.session->at;
    s.count = Z_meshopt_simplifierZ_meshopt_simplifyWithAttributes(
        &s.session->instance, at.destination, at.indices, s.index_count, at.positions,
        static_cast<uint32_t>(c.vertex_count), static_cast<uint32_t>(kPositionBytes), at.attributes,
        static_cast<uint32_t>(c.attribute_count * sizeof(float)), at.weights,
        static_cast<uint32_t>(c.attribute_count), at.lock, s.target, s.target_error, s.options, at.error);
    return true;
}

// Runs step(context) with the module's trap handling in place. Returns
// false on a trap or when the step fails. Holds no C++ objects and changes
// no locals after setjmp, so the longjmp of a trap is well defined.
bool run_guarded(bool (*step)(void*), void* context) {
#if WASM_RT_MEMCHECK_SIGNAL_HANDLER
    struct sigaction host_segv;
    struct sigaction host_bus;
    swap_trap_handlers(&host_segv, &host_bus);
#endif
    if (wasm_rt_impl_try() != 0) {
#if WASM_RT_MEMCHECK_SIGNAL_HANDLER
        restore_handlers(&host_segv, &host_bus);
#endif
        return false;
    }
    bool ok = step(context);
#if WASM_RT_MEMCHECK_SIGNAL_HANDLER
    restore_handlers(&host_segv, &host_bus);
#endif
    return ok;
}

// Points the session's arrays into linear memory; called again after every
// call into the module, since growing may move it (explicit-bounds mode
// reallocates).
void point_arrays(qelt::SimplifierSession& session, WasmSession* w, bool with_result) {
    uint8_t* memory = Z_meshopt_simplifierZ_memory(&w->instance)->data;
    qelt::point_session(session, reinterpret_cast<float*>(memory + w->at.positions),
                        reinterpret_cast<float*>(memory + w->at.attributes),
                        reinterpret_cast<float*>(memory + w->at.weights),
                        reinterpret_cast<unsigned int*>(memory + w->at.indices),
                        with_result ? reinterpret_cast<const unsigned int*>(memory + w->at.destination) : nullptr,
                        w->counts.lock ? memory + w->at.lock : nullptr);
}

// open_simplifier, optionally with room for a vertex_lock array.
void open_session(qelt::SimplifierSession& session, const Counts& counts) {
    qelt::close_simplifier(session);
    Layout layout;
    if (!plan_layout(counts, &layout)) throw std::bad_alloc();

    init_runtime();
#if WASM_RT_MEMCHECK_SIGNAL_HANDLER
    if (!can_reserve_memory()) throw std::bad_alloc();
#endif
    WasmSession* w = new WasmSession;
    w->counts = counts;
    Z_meshopt_simplifier_instantiate(&w->instance);
    // Capped below 4 GiB; see kMaxPages.
    Z_meshopt_simplifierZ_memory(&w->instance)->max_pages = kMaxPages;

    PlaceStep step = {&w->instance, &layout, &w->at};
    if (!run_guarded(place_arrays, &step)) {
        free_instance(&w->instance);
        delete w;
        throw std::bad_alloc();
    }
    qelt::attach_backend(session, w, counts.vertex_count, counts.index_count, counts.attribute_count);
    point_arrays(session, w, false);
}

void copy_strided(uint8_t* dst, const void* src, size_t count, size_t src_stride, size_t row_bytes) {
    if (count == 0 || row_bytes == 0) return;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    if (src_stride == row_bytes) {
        memcpy(dst, s, count * row_bytes);
        return;
    }
    for (size_t i = 0; i < count; ++i) memcpy(dst + i * row_bytes, s + i * src_stride, row_bytes);
}

void copy_block(void* dst, const void* src, size_t bytes) {
    if (bytes != 0) memcpy(dst, src, bytes);
}

// Runs one of the simplifier's steps on the session's arrays and reads back
// its error.
size_t run_step(qelt::SimplifierSession& session, bool (*step_function)(void*), size_t index_count,
                size_t target_index_count, float target_error, unsigned int options, float* result_error) {
    WasmSession* w = static_cast<WasmSession*>(session.backend);
    // A target above index_count means the same as index_count; clamping
    // keeps both within 32 bits.
    if (index_count > session.index_count)
        index_count = session.index_count;
    size_t target = target_index_count < index_count ? target_index_count : index_count;
    SimplifyStep step = {w, static_cast<uint32_t>(index_count), static_cast<uint32_t>(target), target_error, options, 0};
    if (!run_guarded(step_function, &step)) throw std::bad_alloc();
    point_arrays(session, w, true);
    if (result_error)
        memcpy(result_error, Z_meshopt_simplifierZ_memory(&w->instance)->data + w->at.error, sizeof(float));
    return step.count;
}

}  // namespace

namespace qelt {

void open_simplifier(SimplifierSession& session, size_t vertex_count, size_t index_count,
                     size_t attribute_count, bool with_vertex_lock) {
    open_session(session, {vertex_count, index_count, attribute_count, with_vertex_lock});
}

size_t run_simplifier(SimplifierSession& session, size_t target_index_count, float target_error,
                      unsigned int options, float* result_error) {
    return run_step(session, simplify_in_module, session.index_count, target_index_count, target_error, options,
                    result_error);
}

size_t run_simplifier_update(SimplifierSession& session, size_t index_count, size_t target_index_count,
                             float target_error, unsigned int options, float* result_error) {
    size_t count =
        run_step(session, update_in_module, index_count, target_index_count, target_error, options, result_error);
    session.destination = session.indices;
    return count;
}

void close_simplifier(SimplifierSession& session) {
    if (WasmSession* w = static_cast<WasmSession*>(session.backend)) {
        free_instance(&w->instance);
        delete w;
    }
    clear_session(session);
}

}  // namespace qelt

// The library's entry point over a session: copies the caller's arrays in
// and the result out.
extern "C" size_t meshopt_simplifyWithAttributes(
    unsigned int* destination, const unsigned int* indices, size_t index_count, const float* vertex_positions,
    size_t vertex_count, size_t vertex_positions_stride, const float* vertex_attributes,
    size_t vertex_attributes_stride, const float* attribute_weights, size_t attribute_count,
    const unsigned char* vertex_lock, size_t target_index_count, float target_error, unsigned int options,
    float* result_error) {
    // The library's own preconditions; the packed copies rely on them.
    assert(index_count % 3 == 0);
    assert(vertex_positions_stride >= 12 && vertex_positions_stride <= 256 && vertex_positions_stride % 4 == 0);
    assert(attribute_count <= 32);
    assert(vertex_attributes_stride >= attribute_count * sizeof(float) && vertex_attributes_stride <= 256 &&
           vertex_attributes_stride % 4 == 0);
    assert(target_index_count <= index_count);

    qelt::SimplifierSession session;
    open_session(session, {vertex_count, index_count, attribute_count, vertex_lock != nullptr});
    copy_strided(reinterpret_cast<uint8_t*>(session.positions), vertex_positions, vertex_count,
                 vertex_positions_stride, kPositionBytes);
    copy_strided(reinterpret_cast<uint8_t*>(session.attributes), vertex_attributes, vertex_count,
                 vertex_attributes_stride, attribute_count * sizeof(float));
    copy_block(session.attribute_weights, attribute_weights, attribute_count * sizeof(float));
    copy_block(session.indices, indices, index_count * sizeof(unsigned int));
    if (vertex_lock)
        copy_block(session.vertex_lock, vertex_lock, vertex_count);
    size_t count = qelt::run_simplifier(session, target_index_count, target_error, options, result_error);
    size_t n = count < index_count ? count : index_count;
    copy_block(destination, session.destination, n * sizeof(unsigned int));
    return count;
}

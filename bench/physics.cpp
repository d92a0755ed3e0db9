// The area update that opens each physics step: 8 areas over 64 tower bodies against 8 areas
// over 8 bodies, in the stand-in engine with the library loaded and the tree started.
#include "core/space.h"
#include "internal/gdextension/exports.h"
#include "ratio.h"
#include "testing.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using fakeengine::Object;
using fakeengine::Variant;

constexpr int area_count = 8;

// Owns the running session and the bodies and areas placed in it. build replaces the whole scene
// and step runs only the area update on it.
class World {
public:
    World() {
        if (!session.load(&gd::gdextension::gd_extension_init)) {
            std::fprintf(stderr, "the stand-in refused the library\n");
            std::exit(1);
        }
        session.initialize();
        session.start();
    }
    ~World() {
        // The nodes are destroyed while the engine still runs; after finish there would be no
        // engine to free them through.
        clear();
        session.finish();
        session.deinitialize();
        session.unload();
    }

    // Towers on a grid of 2-unit cells and areas over every eighth cell, so some overlap.
    void build(int bodies) {
        clear();
        for (int i = 0; i < bodies; ++i) {
            // The remainder gives the column and the whole division the row: body 13 stands in
            // column 5, row 1, at x 10, z 2.
            add("StaticBody3D", (i % 8) * 2.0, 0, (i / 8) * 2.0, 1.0);
        }
        for (int i = 0; i < area_count; ++i) {
            // The areas stand in one row along x, each 3 units wide around z 0.5, so they reach
            // from z -1 to 2. They meet the unit boxes of rows 0 and 1 only; with 64 bodies the
            // other 48 are there to be ruled out.
            add("Area3D", i * 2.0, 0, 0.5, 3.0);
        }
    }
    void step() { session.engine().world->space().update_areas(); }

private:
    // Finds the method by name in the API of the object's native class and calls it through the
    // bind with that description's hash. The name must exist there. The arguments are destroyed
    // after the call, so callers must not destroy or reuse what they pass.
    Variant call(Object* self, const char* method, std::vector<Variant> arguments) {
        fakeengine::Engine& engine = session.engine();
        const fakeengine::ClassInfo* native = self->cls->native();
        const fakeengine::ApiMethod* description = engine.api.find_method(*native->api, method);
        const fakeengine::MethodBind* bind =
            engine.method_bind(native->name, method, description->hash, "bench");
        std::vector<const Variant*> pointers;
        for (const Variant& argument : arguments) {
            pointers.push_back(&argument);
        }
        Variant result{};
        gd::gdextension::CallError error{};
        engine.call(*bind, self, pointers, result, error);
        for (Variant& argument : arguments) {
            fakeengine::variant_destroy(argument, "bench");
        }
        return result;
    }
    Object* make(const char* class_name) {
        fakeengine::Engine& engine = session.engine();
        return engine.construct(*engine.find_class(class_name), "bench");
    }
    static Variant object(Object* value) {
        Variant result{};
        fakeengine::variant_set_object(result, value);
        return result;
    }
    void add(const char* class_name, double x, double y, double z, double size) {
        Object* body = make(class_name);
        Object* shape_node = make("CollisionShape3D");
        Object* shape = make("BoxShape3D");
        Variant held = object(shape);
        Variant extent{};
        fakeengine::make_vec3(extent, {size, size, size});
        call(shape, "set_size", {extent});
        call(shape_node, "set_shape", {held});
        call(body, "add_child", {object(shape_node)});
        // The body joins the tree complete with its shape, and its position follows, since a
        // global position needs a node inside the tree.
        call(session.root(), "add_child", {object(body)});
        Variant position{};
        fakeengine::make_vec3(position, {x, y, z});
        call(body, "set_global_position", {position});
        nodes_.push_back(body);
    }
    void clear() {
        for (Object* body : nodes_) {
            // Only bodies and areas are listed; their shape nodes are children and go with them.
            session.engine().destroy_object(body, "bench");
        }
        nodes_.clear();
    }

    fakeengine::testing::Session session;
    std::vector<Object*> nodes_;
};

// Built when a benchmark first asks for it and torn down by its destructor at exit.
World& world() {
    static World instance;
    return instance;
}

void AreaStep(benchmark::State& state) {
    world().build(static_cast<int>(state.range(0)));
    // One step before timing takes in the new scene, so the timed steps all see settled overlaps.
    world().step();
    for (auto _ : state) {
        world().step();
    }
}
BENCHMARK(AreaStep)->Arg(8)->Arg(64);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"physics_step_64_over_8", "AreaStep/64", "AreaStep/8"}});
}

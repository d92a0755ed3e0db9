// Ownership through the generated wrappers, linked against the stand-in engine: a
// reference-counted result is the caller's, released by the sweep once it goes unused.
#include "classdb/FileAccess/FileAccess.h"
#include "fixture.h"
#include "internal/classcall.h"
#include "internal/linking/linking.h"

#include <cstring>

namespace {

namespace gdx = gd::gdextension;

class WrapperOwnership : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        gd::linking::Init(0);
        gd::linking::Init(2);
    }
    void TearDown() override {
        gd::gdreference::ReleaseAll(&gd::internal::ReleaseOwned);
        gd::linking::Unlink();
        ObjectTest::TearDown();
    }
};

TEST_F(WrapperOwnership, AReferenceCountedResultIsReleasedByTheSweepOnceUnused) {
    const gd::FileAccess file =
        gd::FileAccess::open("user://owned.txt", gd::FileAccess::ModeFlags::WRITE);
    ASSERT_FALSE(file.is_null());
    const std::uint64_t id = file.ID().value;
    // The library holds the one reference the engine handed over.
    EXPECT_EQ(file.get_reference_count(), 1);
    gd::gdreference::GC(&gd::internal::ReleaseOwned); // the frame it was made in
    gd::Object::Use(file);
    gd::gdreference::GC(&gd::internal::ReleaseOwned); // used: kept
    EXPECT_NE(Lookup(id), nullptr);
    gd::gdreference::GC(&gd::internal::ReleaseOwned); // unused for a frame: released
    EXPECT_EQ(Lookup(id), nullptr);
    EXPECT_TRUE(file.is_null());
    EXPECT_EQ(AbortOf([&] { (void)file.get_length(); }), gd::internal::kInvalidReference);
}

} // namespace

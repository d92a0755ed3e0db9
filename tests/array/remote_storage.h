// A non-local storage standing in for engine storage: checks its state word and counts calls.
#pragma once

#include "internal/base/abort.h"
#include "variant/Array/Array.h"
#include "variant/Array/algorithms.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace array_test {

using gd::Array::State;

// Supplies the storages and helpers that the array tests share. RemoteStorage keeps elements in a
// vector and expects this state word on each proxy call, so an array or view that passes on
// another word shows up as a test failure. RemoteUntyped puts a variant interface over the same
// elements. Remote and Make build arrays on a chosen storage, and HandOver redirects a local store
// to a filled RemoteStorage while copies of the array keep their proxy.
inline const State RemoteState = gd::Array::FromHalves(42.0, 7.0);

template <typename T>
class RemoteUntyped;

template <typename T>
class RemoteStorage final : public gd::Array::Proxy<T>,
                            public std::enable_shared_from_this<RemoteStorage<T>> {
public:
    explicit RemoteStorage(std::vector<T> elements = {}) : elements(std::move(elements)) {}

    gd::Array::Contains<gd::Any> Any(const State& state) const override {
        Check(state);
        // The face must be able to write although this method is const, hence the cast. Sharing
        // ownership keeps the storage alive as long as the face, and requires that the storage is
        // itself held by a shared_ptr.
        auto self = std::const_pointer_cast<RemoteStorage>(this->shared_from_this());
        return gd::Array::Contains<gd::Any>(state, std::make_shared<RemoteUntyped<T>>(self));
    }

    T Index(const State& state, std::int64_t index) const override {
        Check(state);
        // Counted before the bounds test, so a refused read counts too, whereas SetIndex counts
        // only writes that pass both of its tests.
        ++reads;
        gd::Array::CheckIndex(index, Size());
        return elements[static_cast<std::size_t>(index)];
    }
    bool IsReadOnly(const State& state) const override {
        Check(state);
        return read_only;
    }
    std::int64_t Len(const State& state) const override {
        Check(state);
        return Size();
    }
    void MakeReadOnly(const State& state) override {
        Check(state);
        read_only = true;
    }
    void Resize(const State& state, std::int64_t size) override {
        Check(state);
        if (read_only) {
            gd::Fail("array is read-only");
        }
        if (size < 0) {
            gd::Fail("negative array length");
        }
        elements.resize(static_cast<std::size_t>(size));
    }
    void SetIndex(const State& state, std::int64_t index, const T& value) override {
        Check(state);
        // Tested before the bounds, in the same order as the local store, so both give the same
        // message when both tests would fail.
        if (read_only) {
            gd::Fail("array is read-only");
        }
        gd::Array::CheckIndex(index, Size());
        ++writes;
        elements[static_cast<std::size_t>(index)] = value;
    }

    std::vector<T> elements;
    bool read_only = false;
    mutable int reads = 0;
    int writes = 0;

private:
    std::int64_t Size() const { return static_cast<std::int64_t>(elements.size()); }
    static void Check(const State& state) {
        // Records a non-fatal failure and lets the call go on, so the test reports the wrong word
        // and still runs to its end.
        if (!(state == RemoteState)) {
            ADD_FAILURE() << "remote storage called with a foreign state word";
        }
    }
};

// The untyped face of remote storage, converting as engine storage does: variants in and out.
template <typename T>
class RemoteUntyped final : public gd::Array::Proxy<gd::Any> {
public:
    explicit RemoteUntyped(std::shared_ptr<RemoteStorage<T>> typed) : typed_(std::move(typed)) {}
    gd::Array::Contains<gd::Any> Any(const State& state) const override {
        // Asks the typed storage for a new face instead of wrapping this one, so repeated calls do
        // not stack layers.
        return typed_->Any(state);
    }
    gd::Any Index(const State& state, std::int64_t index) const override {
        return gd::Any::New(typed_->Index(state, index));
    }
    bool IsReadOnly(const State& state) const override { return typed_->IsReadOnly(state); }
    std::int64_t Len(const State& state) const override { return typed_->Len(state); }
    void MakeReadOnly(const State& state) override { typed_->MakeReadOnly(state); }
    void Resize(const State& state, std::int64_t size) override { typed_->Resize(state, size); }
    void SetIndex(const State& state, std::int64_t index, const gd::Any& value) override {
        // The conversion is an argument and so runs before the typed storage tests its read-only
        // mark and bounds.
        typed_->SetIndex(state, index, gd::Array::ConvertElement<T>(value));
    }

private:
    std::shared_ptr<RemoteStorage<T>> typed_;
};

template <typename T>
gd::Array::Contains<T> Remote(std::vector<T> elements = {}) {
    return gd::Array::Contains<T>(RemoteState,
                                  std::make_shared<RemoteStorage<T>>(std::move(elements)));
}

// Hands a local array over to fresh remote storage holding its elements, as the engine
// hand-over does; every copy of the array then reaches the remote storage.
template <typename T>
std::shared_ptr<RemoteStorage<T>> HandOver(const gd::Array::Contains<T>& array) {
    // Gives null for an array without storage or on another kind of proxy; the caller then gets a
    // null pointer besides the recorded failure.
    auto* local = dynamic_cast<gd::Array::LocalFirst<T>*>(array.proxy().get());
    if (local == nullptr) {
        ADD_FAILURE() << "not a local array";
        return nullptr;
    }
    // The elements are copied out while the store is still local; after the hand-over the same
    // reads would go to the remote storage.
    std::vector<T> elements;
    for (std::int64_t i = 0; i < array.Len(); ++i) {
        elements.push_back(array.Index(i));
    }
    auto remote = std::make_shared<RemoteStorage<T>>(std::move(elements));
    // Set directly on the field so that a read-only array stays read-only, and before the
    // hand-over makes the remote storage reachable through the array.
    remote->read_only = array.IsReadOnly();
    local->HandOver(remote, RemoteState);
    return remote;
}

// Reads through Index, one element at a time, so it works on any storage, and on a RemoteStorage
// it adds to the read count.
template <typename T>
std::vector<T> Elements(const gd::Array::Contains<T>& array) {
    std::vector<T> out;
    for (std::int64_t i = 0; i < array.Len(); ++i) {
        out.push_back(array.Index(i));
    }
    return out;
}

// The message of the gd::Abort that `call` raises, or "(no abort)".
inline std::string AbortMessage(const std::function<void()>& call) {
    // Only gd::Abort is caught; other exceptions pass through to the test.
    try {
        call();
    } catch (const gd::Abort& abort) {
        return abort.what();
    }
    return "(no abort)";
}

// The storages every algorithm must behave alike over.
enum class Kind { Local, Remote, HandedOver };

inline const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::Local:
        return "local";
    case Kind::Remote:
        return "remote";
    default:
        return "handed over";
    }
}

template <typename T>
gd::Array::Contains<T> Make(Kind kind, std::vector<T> elements) {
    switch (kind) {
    case Kind::Local:
        return gd::Array::New<T>(std::move(elements));
    case Kind::Remote:
        return Remote<T>(std::move(elements));
    default: {
        auto array = gd::Array::New<T>(std::move(elements));
        // The returned pointer is dropped, so the local store must keep the remote storage alive
        // from here on.
        HandOver(array);
        return array;
    }
    }
}

// A kind added to the enum must be listed here to be tested, and needs its own case in KindName
// and Make, whose default branches treat it as handed over.
inline constexpr Kind AllKinds[] = {Kind::Local, Kind::Remote, Kind::HandedOver};

// What the tests over every storage kind use, for one using-directive.
namespace over_kinds {
using array_test::AbortMessage;
using array_test::AllKinds;
using array_test::Elements;
using array_test::Kind;
using array_test::KindName;
using array_test::Make;
using Ints = std::vector<std::int32_t>;
} // namespace over_kinds

} // namespace array_test

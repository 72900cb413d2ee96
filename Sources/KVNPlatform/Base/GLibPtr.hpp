#pragma once

#include <memory>

#include <glib-object.h>
#include <glib.h>

namespace kvn {

// Owning pointers for values that GLib hands over to the caller. Each deleter calls the one
// function that releases its kind of value, so a value is released on every path out of the
// scope that holds it, an exception included.

struct GFreeDeleter {
  void operator()(void* value) const { g_free(value); }
};

struct GStrvDeleter {
  void operator()(char** values) const { g_strfreev(values); }
};

struct GObjectDeleter {
  void operator()(void* object) const { g_object_unref(object); }
};

struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};

struct GUriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

struct GBytesDeleter {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};

struct GVariantDeleter {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};

// Text and buffers allocated with g_malloc (g_strdup, g_uri_to_string, g_base64_encode, ...).
template <typename T>
using GFreePtr = std::unique_ptr<T, GFreeDeleter>;
using GCharPtr = GFreePtr<char>;
// A NULL-terminated array of texts (g_strsplit, jsc_value_object_enumerate_properties, ...).
using GStrvPtr = std::unique_ptr<char*, GStrvDeleter>;
// One reference to a GObject or a type derived from it.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using GUriPtr = std::unique_ptr<GUri, GUriDeleter>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

}  // namespace kvn

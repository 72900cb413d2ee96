#pragma once

#include <gsk/gsk.h>
#include <gtk/gtk.h>

#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn::test {

// Whether the node, or a node inside it, is of the type.
inline bool holdsNodeOfType(GskRenderNode* node, GskRenderNodeType type) {
  if (!node) return false;
  if (gsk_render_node_get_node_type(node) == type) return true;
  switch (gsk_render_node_get_node_type(node)) {
    case GSK_CONTAINER_NODE:
      for (guint index = 0; index < gsk_container_node_get_n_children(node); ++index) {
        if (holdsNodeOfType(gsk_container_node_get_child(node, index), type)) return true;
      }
      return false;
    case GSK_TRANSFORM_NODE: return holdsNodeOfType(gsk_transform_node_get_child(node), type);
    case GSK_CLIP_NODE: return holdsNodeOfType(gsk_clip_node_get_child(node), type);
    case GSK_ROUNDED_CLIP_NODE: return holdsNodeOfType(gsk_rounded_clip_node_get_child(node), type);
    case GSK_OPACITY_NODE: return holdsNodeOfType(gsk_opacity_node_get_child(node), type);
    case GSK_DEBUG_NODE: return holdsNodeOfType(gsk_debug_node_get_child(node), type);
    default: return false;
  }
}

// Whether the widget's drawing, `width` × `height` of it, holds a node of the type.
inline bool drawsNodeOfType(GtkWidget* widget, int width, int height, GskRenderNodeType type) {
  GtkSnapshot* snapshot = gtk_snapshot_new();
  GObjectPtr<GdkPaintable> paintable(gtk_widget_paintable_new(widget));
  gdk_paintable_snapshot(paintable.get(), GDK_SNAPSHOT(snapshot), width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  const bool holds = holdsNodeOfType(node, type);
  if (node) gsk_render_node_unref(node);
  return holds;
}

}  // namespace kvn::test

#pragma once

// The accessible objects (ATK) of the frames' trees. Each node of a snapshot
// becomes an object that stays the same from snapshot to snapshot while a
// node with its identity is there; applying a snapshot signals what changed
// (children added and removed, names, texts, values and states). Used on
// one thread only, the one that serves the accessibility bus.

#include <atk/atk.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "gui/accessibility/accessibility.h"

namespace lorvex::gui::access {

class AtkTree {
public:
    // Requests from assistive technologies go to these.
    struct Requests {
        std::function<void(uint32_t, Request)> request;
        std::function<void(uint32_t, std::string)> set_text;
        std::function<void(uint32_t, double)> set_value;
    };

    AtkTree(std::string_view application_name, Requests requests);
    ~AtkTree();
    AtkTree(const AtkTree&) = delete;
    AtkTree& operator=(const AtkTree&) = delete;

    // The application, parent of the window.
    AtkObject* root() const { return root_; }
    void apply(const Snapshot& snapshot);
    // The object of the node with this identity, or null.
    AtkObject* find(uint32_t id) const;

    const Requests& requests() const { return requests_; }
    int window_x() const { return window_x_; }
    int window_y() const { return window_y_; }
    float scale() const { return scale_; }

private:
    AtkObject* root_ = nullptr;
    std::unordered_map<uint32_t, AtkObject*> objects_;  // each holds one reference
    Requests requests_;
    int window_x_ = 0, window_y_ = 0;
    float scale_ = 1.0f;
};

}  // namespace lorvex::gui::access

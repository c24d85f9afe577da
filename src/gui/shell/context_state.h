#pragma once

// State of the GUI layer kept per ImGui context and dropped with it, so that
// a later context at the same address starts afresh (tests make many).

#include <imgui.h>
#include <imgui_internal.h>

#include <unordered_map>

namespace lorvex::gui {

template <typename State>
State& per_context_state() {
    static std::unordered_map<ImGuiContext*, State> states;
    ImGuiContext* context = ImGui::GetCurrentContext();
    auto [it, added] = states.try_emplace(context);
    if (added) {
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_Shutdown;
        hook.Callback = [](ImGuiContext* ctx, ImGuiContextHook*) { states.erase(ctx); };
        ImGui::AddContextHook(context, &hook);
    }
    return it->second;
}

}  // namespace lorvex::gui

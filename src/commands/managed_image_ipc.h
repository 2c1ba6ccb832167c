#pragma once

#include <filesystem>
#include <vector>

#include "src/managed_image/managed_image_store.h"
#include "src/shell/command_rows.h"
#include "src/shell/window_event.h"

// The managed image store over IPC: the renderer's leases (retain, release)
// on the main thread; reading an image back, importing raw bytes and picking
// files in the open-file dialog on the blocking pool. Every failure is the
// managed image error's record.
namespace velquist_lib::commands::managed_image {

shell::CommandFamily command_family();

// Files dropped on the OCR window ("ocr") become managed images: the drop is
// handed to a blocking worker and the listener returns at once. Other windows'
// drops and every other event are ignored. Main thread.
void handle_managed_image_drop_event(shell::App& app, const shell::WindowEvent& event);

// The worker's job: the paths imported in order, then "ocr-managed-image-drop"
// with the batch to every page and native listener, even when no file took.
// A failed emission is logged; the images it registered stay registered.
void run_managed_image_drop_projection(shell::App& app, const ManagedImageStore& store,
                                       const std::vector<std::filesystem::path>& paths);

}  // namespace velquist_lib::commands::managed_image

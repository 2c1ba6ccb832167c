# Product files compiled alone, not in a batch (cmake/unity_product.cmake): each
# defines an internal name that another file of its library defines too, or
# keeps a `using namespace` or a macro at file scope. scripts/unity_check keeps
# the list exact (--write rewrites it).
set(VELQUIST_UNITY_ALONE
  application_context/build_settings.cpp  # its macros
  build_facts/build_facts.cpp  # its macros
  commands/ocr_cursor/ocr_highlight_ipc.cpp  # engine, read_args
  platform/http_blocking.cpp  # by hand: g++ 12 calls a TransferError copy uninitialized
)

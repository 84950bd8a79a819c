#pragma once
// Forward declaration of Duktape's context, so that headers which only pass
// it along need not include duktape.h.
struct duk_hthread;
typedef struct duk_hthread duk_context;

// Wire shapes of the two HTTP paths extension requests take: the shell's
// "http" service and the native fallback commands. The native side of both
// is checked against this file.

// The request as both paths take it ("clientConfig" of the shell's fetch,
// "request" of the fallback). Header names are sent as the extension wrote
// them, after the host's stripping.
export interface HttpClientConfig {
  method: string;
  url: string;
  headers: [string, string][];
  // Body bytes; null sends no body.
  data: number[] | null;
  // null: the client's default redirect policy.
  maxRedirections: number | null;
  connectTimeout: number | null;
}

// --- Shell "http" service -----------------------------------------------------------------
// Resource ids are integers the service hands out; a request id and the id of
// its response are different resources. Every command fails with an error
// text (a refused scope, a connection error, an unknown rid); a failed
// fetch or fetch_send makes the renderer retry on the native fallback.

export const shellHttpCommands = {
  fetch: "plugin:http|fetch",
  send: "plugin:http|fetch_send",
  readBody: "plugin:http|fetch_read_body",
  cancel: "plugin:http|fetch_cancel",
  cancelBody: "plugin:http|fetch_cancel_body",
} as const;

// plugin:http|fetch: creates the request without sending it; answers its rid.
export interface ShellFetchArgs {
  clientConfig: HttpClientConfig;
}
export type ShellFetchAnswer = number;

// plugin:http|fetch_send: sends the request with that rid; answers once the
// response head is there.
export interface ShellFetchSendArgs {
  rid: number;
}
export interface ShellFetchSendAnswer {
  status: number;
  statusText: string;
  // Final URL after redirects.
  url: string;
  headers: [string, string][];
  // Resource id of the response body.
  rid: number;
}

// plugin:http|fetch_read_body: the next chunk of the body of response `rid`,
// as the chunk's bytes followed by one marker byte: 1 ends the body (the bytes
// before it are the last data), any other value marks a data chunk. The
// answer is bytes (an ArrayBuffer); a list of numbers is taken as well.
export interface ShellFetchReadBodyArgs {
  rid: number;
}
export type ShellFetchReadBodyAnswer = ArrayBuffer | number[];

// plugin:http|fetch_cancel: aborts the request `rid` (before or while sending). Answers null.
export interface ShellFetchCancelArgs {
  rid: number;
}

// plugin:http|fetch_cancel_body: drops the body of response `rid`. Answers null.
export interface ShellFetchCancelBodyArgs {
  rid: number;
}

export const shellBodyEndMarker = 1;

// --- Native fallback ----------------------------------------------------------------------

export interface FallbackRequestArgs {
  requestId: string;
  request: HttpClientConfig;
}
export interface FallbackResponse {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  bodyStreamId: string | null;
}
export interface FallbackCancelRequestArgs {
  requestId: string;
}
export interface FallbackBodyArgs {
  bodyStreamId: string;
}
// extension_http_fallback_read_body: the chunk's bytes followed by 0, or [1] at the end.
export type FallbackReadBodyAnswer = number[];

export const fallbackDataMarker = 0;
export const fallbackEndMarker = 1;

// What the audio services need of the page: speech synthesis, a media
// element that plays a URL, and a PCM output. The browser forms are in
// browserAudio.ts; tests pass their own.

export interface SpeechVoice {
  voiceURI: string;
  name: string;
  lang: string;
  default: boolean;
}

export interface SpeechRequest {
  text: string;
  voice: SpeechVoice | null;
  lang?: string;
  rate?: number;
  pitch?: number;
  volume?: number;
}

export interface SpeechPlatform {
  voices(): SpeechVoice[];
  // Calls `onEnd` once when speaking ends, or `onError` with the error name
  // ("canceled", "interrupted", ...).
  speak(request: SpeechRequest, onEnd: () => void, onError: (error: string) => void): void;
  cancel(): void;
  onVoicesChanged(listener: () => void): () => void;
}

// Where the media element stood when playback failed, for the log.
export interface MediaFailure {
  code: number | null;
  readyState: number | null;
  networkState: number | null;
}

export class MediaPlaybackError extends Error {
  override name = "MediaPlaybackError";
  constructor(readonly failure: MediaFailure) {
    super("Audio playback failed");
  }
}

export interface MediaPlatform {
  // Resolves when playback ends or the signal aborts it; rejects with MediaPlaybackError.
  play(url: string, signal: AbortSignal): Promise<void>;
  objectUrl(bytes: Uint8Array, mime: string): string;
  revokeObjectUrl(url: string): void;
}

// Mono float samples scheduled back to back.
export interface PcmSink {
  // Resolves once the buffer is scheduled; waits while `maxBuffersAhead` are still queued.
  schedule(samples: Float32Array): Promise<void>;
  // Resolves when everything scheduled has played.
  finish(): Promise<void>;
  stop(): void;
}

export type PcmSinkFactory = (sampleRate: number) => PcmSink;

export const maxBuffersAhead = 4;

export interface AudioPlatform {
  speech: SpeechPlatform | null;
  media: MediaPlatform | null;
  pcm: PcmSinkFactory | null;
}

// The loopback model service the roads of velquist.exe on the runtime double
// point the LLM translator at: OpenAI-style chat completions as events, the
// same translation for every text. It lives for the whole run, so that a road
// after the typed-text one (a shortcut's translation) is answered too.
//   node model_service.mjs <address file> <record file>
// Writes its base address ("http://127.0.0.1:<port>/v1") to the address file
// once it listens, and one JSON line per request to the record file; runs
// until it is ended.
import { appendFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';

export const translationParts = ['Bonjour', ' le', ' monde', ' !'];
export const apiKey = 'sk-test-key';

// The requests the record file holds, in order.
export function recordedRequests(text) {
  return text
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line));
}

function serve(recordFile) {
  return createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      let body = {};
      try {
        body = JSON.parse(Buffer.concat(chunks).toString('utf8'));
      } catch {
        // Recorded as empty.
      }
      const entry = {
        path: request.url,
        authorization: request.headers.authorization,
        userAgent: request.headers['user-agent'] ?? '',
        body,
      };
      appendFileSync(recordFile, `${JSON.stringify(entry)}\n`);
      if (request.url !== '/v1/chat/completions' || request.headers.authorization !== `Bearer ${apiKey}`) {
        response.writeHead(401, { 'content-type': 'application/json' });
        response.end(JSON.stringify({ error: { message: 'Incorrect API key provided' } }));
        return;
      }
      response.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
      for (const content of translationParts) {
        const chunk = { id: 'c1', object: 'chat.completion.chunk', choices: [{ index: 0, delta: { content } }] };
        response.write(`data: ${JSON.stringify(chunk)}\n\n`);
      }
      response.end('data: [DONE]\n\n');
    });
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [addressFile, recordFile] = process.argv.slice(2);
  writeFileSync(recordFile, '');
  const service = serve(recordFile);
  service.listen(0, '127.0.0.1', () => {
    writeFileSync(addressFile, `http://127.0.0.1:${service.address().port}/v1\n`);
  });
  process.on('SIGTERM', () => service.close(() => process.exit(0)));
}

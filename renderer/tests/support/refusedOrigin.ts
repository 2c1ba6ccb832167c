// A loopback origin that refuses every connection, for the cases where a
// service is not there. A port freed after listening on 0 is no such origin:
// before the request goes out, a server of a test beside this one can be
// given that port and answer. Port-0 allocation never hands out a port below
// 1024, so no test's server takes this one; it is not among fetch's bad
// ports, so a request really connects and is refused.
import { connect } from "node:net";

export const refusedPort = 1023;

// The origin, once a connection to it has been refused here: where something
// listens on the port, the test fails saying so rather than testing another
// answer than a refused connection.
export async function refusedOrigin(): Promise<string> {
  await new Promise<void>((refused, failed) => {
    const socket = connect({ host: "127.0.0.1", port: refusedPort });
    socket.once("connect", () => {
      socket.destroy();
      failed(
        new Error(`something listens on 127.0.0.1:${refusedPort}; the tests need that port to refuse connections`),
      );
    });
    socket.once("error", (error: NodeJS.ErrnoException) => {
      if (error.code === "ECONNREFUSED") refused();
      else failed(new Error(`a connection to 127.0.0.1:${refusedPort} was not refused: ${error.message}`));
    });
  });
  return `http://127.0.0.1:${refusedPort}`;
}

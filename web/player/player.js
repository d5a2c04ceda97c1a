// The page's player, the file beside the page that its first Listen loads:
// libopenmpt in an AudioWorklet. A worklet's module cannot come from a
// file: URL, nor from a blob: URL that a page opened from disk makes (its
// origin is opaque), so its source travels here (zrvnPlayerWorklet, gzip'd,
// in base64, put before this by assemble_player.mjs) and reaches the audio
// thread as a data: URL. Nothing is fetched from anywhere.
var zrvnPlayer = (function () {
  'use strict';
  let source = null;

  function workletUrl() {
    if (!source) {
      const packed = Uint8Array.from(atob(zrvnPlayerWorklet), (character) => character.charCodeAt(0));
      source = new Response(new Blob([packed]).stream().pipeThrough(new DecompressionStream('gzip'))).arrayBuffer()
        .then((bytes) => new Promise((resolve, reject) => {
          const reader = new FileReader();
          reader.onload = () => resolve(reader.result);
          reader.onerror = () => reject(reader.error);
          reader.readAsDataURL(new Blob([bytes], { type: 'text/javascript' }));
        }));
    }
    return source;
  }

  // A player on `context` (an AudioContext, or an OfflineAudioContext to
  // render without a device), its output joined to the context's own.
  async function start(context) {
    await context.audioWorklet.addModule(await workletUrl());
    const node = new AudioWorkletNode(context, 'zrvn-player', { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
    node.connect(context.destination);
    return player(context, node);
  }

  // load() answers with the song's patterns by position, or fails with the
  // reason the player gives; one load at a time, each after the one before.
  function player(context, node) {
    const heard = { position: () => {}, ended: () => {} };
    let loading = Promise.resolve();
    let answer = null;
    node.port.onmessage = (event) => {
      const message = event.data;
      if (message.kind === 'loaded' || message.kind === 'refused') {
        const settle = answer;
        answer = null;
        if (settle) {
          settle(message);
        }
      } else if (heard[message.kind]) {
        heard[message.kind](message);
      }
    };
    const send = (message, transfer) => node.port.postMessage(message, transfer || []);
    return {
      context,
      // The bytes are the player's from then on.
      load(bytes, order, row, playing) {
        const loaded = loading.then(() => new Promise((resolve) => {
          answer = resolve;
          send({ kind: 'load', bytes, order, row, playing }, [bytes]);
        })).then((message) => {
          if (message.kind === 'refused') {
            throw new Error(message.reason);
          }
          return message.orders;
        });
        loading = loaded.catch(() => {});
        return loaded;
      },
      play: () => send({ kind: 'play' }),
      pause: () => send({ kind: 'pause' }),
      seek: (order, row) => send({ kind: 'seek', order, row }),
      // Each row the player reaches: { order, pattern, row, playing }.
      onPosition: (listener) => {
        heard.position = listener;
      },
      onEnded: (listener) => {
        heard.ended = listener;
      },
    };
  }

  return { start };
})();

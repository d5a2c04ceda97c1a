// The page's player in the audio thread: libopenmpt, as chiptune3 builds it
// for a worklet, stands before this in the one module (its factory is
// `libopenmpt`). It plays one module at a time and tells the main thread
// where it is, once a row.
//
// Messages taken: load { bytes, order, row, playing }, play, pause,
// seek { order, row }. Sent: loaded { orders }, refused { reason },
// position { order, pattern, row }, ended.

// Frames an audio thread renders a call, as every browser calls it now.
const framesPerCall = 128;

// libopenmpt's own text of the error it stored, taken before it is freed.
function openmptText(openmpt, pointer) {
  const text = pointer ? openmpt.UTF8ToString(pointer) : '';
  if (pointer) {
    openmpt._openmpt_free_string(pointer);
  }
  return text;
}

class ZrvnPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.openmpt = null;
    this.module = 0;
    this.playing = false;
    this.told = '';
    // Messages wait for libopenmpt's WebAssembly, in their order. Its log
    // (a module it cannot open, on the console as an error) stays quiet:
    // the reason is in the refusal the page shows.
    let ready = libopenmpt({ printErr: () => {} }).then((openmpt) => {
      this.openmpt = openmpt;
      this.left = openmpt._malloc(4 * framesPerCall);
      this.right = openmpt._malloc(4 * framesPerCall);
    });
    this.port.onmessage = (event) => {
      ready = ready.then(() => this.take(event.data)).catch((error) => {
        this.port.postMessage({ kind: 'refused', reason: String((error && error.message) || error) });
      });
    };
  }

  take(message) {
    if (message.kind === 'load') {
      this.load(message);
    } else if (message.kind === 'play') {
      this.playing = this.module !== 0;
    } else if (message.kind === 'pause') {
      this.playing = false;
      this.tell(true);
    } else if (message.kind === 'seek' && this.module) {
      this.openmpt._openmpt_module_set_position_order_row(this.module, message.order, message.row);
      this.tell(true);
    }
  }

  unload() {
    if (this.module) {
      this.openmpt._openmpt_module_destroy(this.module);
      this.module = 0;
    }
    this.playing = false;
  }

  // A module libopenmpt cannot open is refused with libopenmpt's reason;
  // one whose song holds no position is refused too, as nothing plays.
  load({ bytes, order, row, playing }) {
    const openmpt = this.openmpt;
    this.unload();
    const data = new Uint8Array(bytes);
    const at = openmpt._malloc(Math.max(data.length, 1));
    if (!at) {
      this.port.postMessage({ kind: 'refused', reason: 'the player has no memory for ' + data.length + ' bytes' });
      return;
    }
    openmpt.HEAPU8.set(data, at);
    // The error code and message come back through two words on the heap.
    const out = openmpt._malloc(8);
    openmpt.HEAP32[out >> 2] = 0;
    openmpt.HEAP32[(out >> 2) + 1] = 0;
    const made = openmpt._openmpt_module_create_from_memory2(at, data.length, 0, 0, 0, 0, out, out + 4, 0);
    openmpt._free(at);
    const reason = openmptText(openmpt, openmpt.HEAP32[(out >> 2) + 1]);
    openmpt._free(out);
    if (!made) {
      this.port.postMessage({ kind: 'refused', reason: 'libopenmpt cannot open it' + (reason ? ' (' + reason + ')' : '') });
      return;
    }
    const count = openmpt._openmpt_module_get_num_orders(made);
    if (count === 0) {
      openmpt._openmpt_module_destroy(made);
      this.port.postMessage({ kind: 'refused', reason: 'its song holds no position' });
      return;
    }
    this.module = made;
    // Once through: the end is told, as a control stops there.
    openmpt._openmpt_module_set_repeat_count(made, 0);
    const orders = Array.from({ length: count }, (unused, index) => openmpt._openmpt_module_get_order_pattern(made, index));
    openmpt._openmpt_module_set_position_order_row(made, order, row);
    this.port.postMessage({ kind: 'loaded', orders });
    this.playing = playing;
    this.told = '';
    this.tell(true);
  }

  // The place, when it moved to another row or when asked.
  tell(always) {
    const openmpt = this.openmpt;
    if (!this.module) {
      return;
    }
    const order = openmpt._openmpt_module_get_current_order(this.module);
    const pattern = openmpt._openmpt_module_get_current_pattern(this.module);
    const row = openmpt._openmpt_module_get_current_row(this.module);
    const place = order + '/' + row;
    if (always || place !== this.told) {
      this.told = place;
      this.port.postMessage({ kind: 'position', order, pattern, row, playing: this.playing });
    }
  }

  process(inputs, outputs) {
    if (!this.playing) {
      return true;
    }
    const openmpt = this.openmpt;
    const [left, right] = outputs[0];
    const frames = Math.min(left.length, framesPerCall);
    const rendered = openmpt._openmpt_module_read_float_stereo(this.module, sampleRate, frames, this.left, this.right);
    if (rendered === 0) {
      this.playing = false;
      this.port.postMessage({ kind: 'ended' });
      return true;
    }
    left.set(openmpt.HEAPF32.subarray(this.left >> 2, (this.left >> 2) + rendered));
    right.set(openmpt.HEAPF32.subarray(this.right >> 2, (this.right >> 2) + rendered));
    this.tell(false);
    return true;
  }
}

registerProcessor('zrvn-player', ZrvnPlayer);

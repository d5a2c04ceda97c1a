// The page: files picked or dropped are converted one after another, each
// shown with the command line's lines, a button that saves its image and,
// once opened, the grid of what the player will play.
'use strict';

(function () {
  let engine = createZrvnEngine();
  const picker = document.getElementById('modules');
  const drop = document.getElementById('drop');
  const status = document.getElementById('status');
  const results = document.getElementById('results');
  // The one queue: the engine takes one file at a time, batch after batch.
  let queue = Promise.resolve();
  let converted = 0;
  // A browser names a picked file without its folder: a file picked again
  // is known by its name, size and last change, and replaces its own result
  // only in a later pick. Each key's results, in the page's order.
  const shownByFile = new Map();
  const fileKey = (file) => [file.name, file.size, file.lastModified].join('/');
  const resultOf = new WeakMap();
  const summary = document.getElementById('summary');
  const saveAllButton = document.getElementById('save-all');
  saveAllButton.addEventListener('click', saveAll);
  document.getElementById('clear').addEventListener('click', clearAll);
  // Each filter shows only its kind of result, by the article's class.
  const filters = Array.from(summary.querySelectorAll('[data-show]'));
  for (const filter of filters) {
    filter.addEventListener('click', () => {
      results.dataset.show = filter.dataset.show;
      filters.forEach((other) => other.setAttribute('aria-pressed', String(other === filter)));
    });
  }

  function element(name, properties, children) {
    const made = Object.assign(document.createElement(name), properties || {});
    for (const child of children || []) {
      made.append(child);
    }
    return made;
  }

  // What the command line prints, line by line: blank lines are only
  // spacing on a console. What the player will not get is a notice; a
  // refusal or a failure an error.
  function linesList(lines) {
    const list = element('ul', { className: 'lines' });
    list.setAttribute('aria-label', 'Messages');
    for (const line of lines) {
      for (const text of line.text.split('\n')) {
        if (text !== '') {
          list.append(element('li', { className: line.loss ? 'notice loss' : line.notice ? 'notice' : line.error ? 'error' : 'output', textContent: text }));
        }
      }
    }
    return list;
  }

  function download(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const link = element('a', { href: url, download: name });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function saveButton(result) {
    const button = element('button', { type: 'button', className: 'save', textContent: 'Save ' + result.imageName });
    button.addEventListener('click', () => download(result.image, result.imageName, 'application/octet-stream'));
    return button;
  }

  // The module that plays what the image holds, for any tracker or player:
  // made when asked for, as it reads the module's samples too, in the one
  // queue.
  function hearButton(result, file) {
    const button = element('button', { type: 'button', className: 'hear', textContent: 'Save ' + result.playerModuleName });
    button.title = 'The image as a four-channel module, with the module\'s samples, to hear what the player will play';
    button.addEventListener('click', () => {
      button.disabled = true;
      queue = queue.then(async () => {
        status.textContent = 'Making ' + result.playerModuleName;
        const made = await convertOne(file, { playerModule: true });
        if (made.playerModule) {
          download(made.playerModule, made.playerModuleName, 'audio/x-mod');
          status.textContent = 'Made ' + made.playerModuleName + '.';
        } else {
          const failed = made.lines.filter((line) => line.error && !line.notice).map((line) => line.text.trim());
          status.textContent = 'Could not make ' + result.playerModuleName + ': ' + failed.join(' ');
        }
      }).catch((error) => {
        status.textContent = 'The converter stopped: ' + ((error && error.message) || error);
      }).finally(() => {
        button.disabled = false;
      });
    });
    return button;
  }

  // A zip of stored entries: each file as it stands, its CRC-32, a local
  // header before it and the central directory after them all.
  const crcTable = Array.from({ length: 256 }, (unused, byte) => {
    let crc = byte;
    for (let bit = 0; bit < 8; ++bit) {
      crc = crc & 1 ? 0xEDB88320 ^ (crc >>> 1) : crc >>> 1;
    }
    return crc >>> 0;
  });

  function crc32(bytes) {
    let crc = 0xFFFFFFFF;
    for (const byte of bytes) {
      crc = crcTable[(crc ^ byte) & 0xFF] ^ (crc >>> 8);
    }
    return (crc ^ 0xFFFFFFFF) >>> 0;
  }

  // The zip format's own fields hold at most 65,535 entries, a name of
  // 65,535 bytes and 4 GiB: past them the page writes no zip (no ZIP64) and
  // says why.
  const zipMost = 0xFFFF;
  function zipped(entries) {
    const named = entries.map(({ name, bytes }) => ({ encoded: new TextEncoder().encode(name), bytes }));
    const longest = named.reduce((most, entry) => Math.max(most, entry.encoded.length), 0);
    const total = named.reduce((sum, entry) => sum + 30 + 46 + 2 * entry.encoded.length + entry.bytes.length, 22);
    if (entries.length > zipMost || longest > zipMost || total > 0xFFFFFFFF) {
      throw new Error('a zip holds at most ' + zipMost.toLocaleString('en') + ' images, names of at most ' +
        zipMost.toLocaleString('en') + ' bytes and 4 GiB; this one would be ' + entries.length.toLocaleString('en') +
        ' images, its longest name ' + longest.toLocaleString('en') + ' bytes, ' + megabytes(total));
    }
    const now = new Date();
    const time = (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1);
    const date = ((now.getFullYear() - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate();
    const parts = [];
    const directory = [];
    let offset = 0;
    const header = (size, fields) => {
      const bytes = new Uint8Array(size);
      const view = new DataView(bytes.buffer);
      for (const [at, width, value] of fields) {
        width === 2 ? view.setUint16(at, value, true) : view.setUint32(at, value, true);
      }
      return bytes;
    };
    for (const { encoded, bytes } of named) {
      const crc = crc32(bytes);
      // Version 2.0, names in UTF-8 (bit 11), stored.
      const common = [[2, 2, 20], [4, 2, 0x0800], [6, 2, 0], [8, 2, time], [10, 2, date], [12, 4, crc],
        [16, 4, bytes.length], [20, 4, bytes.length], [24, 2, encoded.length]];
      const local = header(30 + encoded.length, [[0, 4, 0x04034B50]].concat(common.map(([at, width, value]) => [at + 2, width, value])));
      local.set(encoded, 30);
      const central = header(46 + encoded.length, [[0, 4, 0x02014B50], [4, 2, 20]].concat(
        common.map(([at, width, value]) => [at + 4, width, value]), [[42, 4, offset]]));
      central.set(encoded, 46);
      parts.push(local, bytes);
      directory.push(central);
      offset += local.length + bytes.length;
    }
    const size = directory.reduce((total, entry) => total + entry.length, 0);
    const end = header(22, [[0, 4, 0x06054B50], [8, 2, entries.length], [10, 2, entries.length], [12, 4, size], [16, 4, offset]]);
    return { blob: new Blob(parts.concat(directory, [end]), { type: 'application/zip' }), end };
  }

  const megabytes = (bytes) => (bytes / 1e6).toLocaleString('en', { maximumFractionDigits: 1 }) + ' MB';

  // Every entry a name no other has, compared as a file system that ignores
  // case compares them: a name's first holder keeps it, each later one gets
  // the lowest count that no entry holds ("song (2).sav").
  function zipNames(names) {
    const folded = (name) => name.normalize('NFC').toLowerCase();
    const taken = new Set(names.map(folded));
    const kept = new Set();
    const nextCount = new Map();
    return names.map((name) => {
      if (!kept.has(folded(name))) {
        kept.add(folded(name));
        return name;
      }
      const dot = name.lastIndexOf('.');
      const [stem, extension] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
      for (let count = nextCount.get(folded(name)) || 2; ; ++count) {
        const made = stem + ' (' + count + ')' + extension;
        if (!taken.has(folded(made))) {
          taken.add(folded(made));
          nextCount.set(folded(name), count + 1);
          return made;
        }
      }
    });
  }

  // Every image, in the page's order, whatever the filter shows. A browser
  // that cannot hold so large a zip makes one it cannot read, and saves
  // nothing without a word: its end is read back first.
  async function saveAll() {
    const images = Array.from(results.querySelectorAll('article.converted'), (article) => resultOf.get(article));
    const names = zipNames(images.map((result) => result.imageName));
    try {
      const { blob, end } = zipped(images.map((result, index) => ({ name: names[index], bytes: result.image })));
      const size = megabytes(blob.size);
      let readBack = null;
      try {
        readBack = new Uint8Array(await blob.slice(blob.size - end.length).arrayBuffer());
      } catch (error) {
        readBack = null;
      }
      if (!readBack || !readBack.every((byte, at) => byte === end[at])) {
        throw new Error('the browser could not hold the zip of ' + images.length + ' images, ' + size + '; clear some results and save fewer at a time');
      }
      download(blob, 'zrvn-images.zip', 'application/zip');
      status.textContent = 'Saving zrvn-images.zip: ' + images.length + (images.length === 1 ? ' image, ' : ' images, ') + size + '.';
    } catch (error) {
      status.textContent = 'Could not save zrvn-images.zip: ' + error.message + '.';
    }
  }

  // The counts at the top, each its filter; the summary shows once there
  // are results.
  function summarize() {
    const count = (selector) => results.querySelectorAll(selector).length;
    const counts = { all: count('article'), converted: count('article.converted'), losses: count('article.losses'),
      refused: count('article.refused') };
    for (const filter of filters) {
      filter.querySelector('.count').textContent = counts[filter.dataset.show];
    }
    summary.hidden = counts.all === 0;
    saveAllButton.hidden = counts.converted === 0;
  }

  // In the one queue, after any batch under way.
  function clearAll() {
    queue = queue.then(() => {
      const cleared = results.childElementCount;
      results.replaceChildren();
      shownByFile.clear();
      summarize();
      picker.focus();
      status.textContent = 'Cleared ' + cleared + (cleared === 1 ? ' result.' : ' results.');
    });
  }

  // A cell as the engine names it. Where the image lost the note or the
  // effect, what the module held is shown there, marked as left out.
  function gridCell(result, pattern, row, channel) {
    const { note, sample, noteLost, effectLost, noteMoved, noteText, movedFrom, sampleText, effectText } =
      result.cell(pattern, row, channel);
    const cell = element('td');
    if (channel >= result.imageChannels) {
      cell.classList.add('outside');
    }
    if (note === 0 && sample === 0 && !noteLost) {
      cell.classList.add('empty');
    }
    if (noteLost) {
      cell.classList.add('note-lost');
      cell.append(element('span', { className: 'held', textContent: noteText }), mark('note', '!'),
        element('span', { className: 'visually-hidden', textContent: ', note left out,' }), ' ' + sampleText);
    } else if (noteMoved) {
      // A note the player keeps within the octaves, as the image does.
      cell.classList.add('note-moved');
      cell.append(noteText, mark('moved', '~'), element('span', { className: 'visually-hidden',
        textContent: ', moved into the three octaves' + (movedFrom ? ' from ' + movedFrom : '') + ',' }), ' ' + sampleText);
      if (movedFrom) {
        cell.title = 'Moved from ' + movedFrom;
      }
    } else {
      cell.append(noteText + ' ' + sampleText);
    }
    if (effectLost) {
      cell.classList.add('effect-lost');
      cell.append(' ', element('span', { className: 'held', textContent: effectText }), mark('effect', '*'),
        element('span', { className: 'visually-hidden', textContent: ', effect left out' }));
    }
    return cell;
  }

  // A mark for the eye: a screen reader reads the hidden text beside it.
  function mark(kind, text) {
    const made = element('span', { className: 'mark ' + kind, textContent: text });
    made.setAttribute('aria-hidden', 'true');
    return made;
  }

  // What the image leaves out whole: a channel from 5 up, a pattern from 13.
  function outsideMark() {
    return [mark('outside', '\u00d7'), element('span', { className: 'visually-hidden', textContent: ', not in the image' })];
  }

  function patternTable(result, pattern) {
    const head = element('tr', {}, [element('th', { scope: 'col', textContent: 'Row' })]);
    for (let channel = 0; channel < result.channels; ++channel) {
      const outside = channel >= result.imageChannels;
      head.append(element('th', { scope: 'col', className: outside ? 'outside' : '' },
        ['Channel ' + (channel + 1)].concat(outside ? outsideMark() : [])));
    }
    const body = element('tbody');
    for (let row = 0; row < result.rows; ++row) {
      const line = element('tr', {}, [element('th', { scope: 'row', textContent: String(row).padStart(2, '0') })]);
      for (let channel = 0; channel < result.channels; ++channel) {
        line.append(gridCell(result, pattern, row, channel));
      }
      body.append(line);
    }
    return element('table', {}, [
      element('caption', {}, ['Pattern ' + pattern].concat(pattern >= result.convertedPatterns ? outsideMark() : [])),
      element('thead', {}, [head]),
      body,
    ]);
  }

  // The grid, drawn the first time it is opened: a page of many files holds
  // one small node tree each until then.
  function gridDisclosure(result, id, place) {
    const disclosure = element('details', { className: 'grid' }, [
      element('summary', { textContent: 'The module, and what the player will play' }),
    ]);
    disclosure.addEventListener('toggle', () => {
      if (disclosure.open && disclosure.childElementCount === 1) {
        disclosure.append(grid(result, id, place));
      }
    });
    return disclosure;
  }

  // One tab a pattern; the arrow keys, Home and End move between them. A
  // pattern or a row chosen is told to `place.chosen` (the Listen control,
  // which moves the playing there); place.follow shows the playing row.
  function grid(result, id, place) {
    const section = element('section');
    const heading = element('h3', { id: id + '-grid', textContent: 'Patterns' });
    const tabs = element('div');
    tabs.setAttribute('role', 'tablist');
    tabs.setAttribute('aria-labelledby', heading.id);
    const panel = element('div', { id: id + '-panel', tabIndex: 0 });
    panel.setAttribute('role', 'tabpanel');
    const buttons = [];
    let shown = 0;
    let marked = null;
    const show = (pattern, focus) => {
      shown = pattern;
      marked = null;
      buttons.forEach((button, index) => {
        button.setAttribute('aria-selected', String(index === pattern));
        button.tabIndex = index === pattern ? 0 : -1;
      });
      panel.setAttribute('aria-labelledby', buttons[pattern].id);
      panel.replaceChildren(patternTable(result, pattern));
      if (focus) {
        buttons[pattern].focus();
      }
    };
    for (let pattern = 0; pattern < result.patterns; ++pattern) {
      const outside = pattern >= result.convertedPatterns;
      const button = element('button', { type: 'button', id: id + '-tab-' + pattern, className: outside ? 'outside' : '' },
        [String(pattern)].concat(outside ? [mark('outside', '\u00d7')] : []));
      button.setAttribute('role', 'tab');
      button.setAttribute('aria-controls', panel.id);
      button.setAttribute('aria-label', 'Pattern ' + pattern + (outside ? ', not in the image' : ''));
      button.addEventListener('click', () => {
        show(pattern, false);
        place.chosen(pattern, 0);
      });
      buttons.push(button);
    }
    tabs.append(...buttons);
    tabs.addEventListener('keydown', (event) => {
      const current = buttons.indexOf(document.activeElement);
      const last = buttons.length - 1;
      const next = { ArrowRight: current + 1, ArrowLeft: current - 1, Home: 0, End: last }[event.key];
      if (current !== -1 && next !== undefined) {
        event.preventDefault();
        show(Math.min(Math.max(next, 0), last), true);
        place.chosen(shown, 0);
      }
    });
    panel.addEventListener('click', (event) => {
      const line = event.target.closest('tbody tr');
      if (line) {
        place.chosen(shown, line.sectionRowIndex);
      }
    });
    // The playing row, marked and kept in the panel's view; the page
    // itself does not scroll.
    place.follow = (pattern, row) => {
      if (pattern < 0 || pattern >= buttons.length) {
        return;
      }
      if (pattern !== shown) {
        show(pattern, false);
      }
      const line = panel.querySelector('tbody').rows[row];
      if (marked) {
        marked.classList.remove('playing');
        marked.removeAttribute('aria-current');
      }
      marked = line || null;
      if (line) {
        line.classList.add('playing');
        line.setAttribute('aria-current', 'true');
        const box = panel.getBoundingClientRect();
        const at = line.getBoundingClientRect();
        const head = panel.querySelector('thead').getBoundingClientRect().height;
        if (at.top < box.top + head || at.bottom > box.bottom) {
          panel.scrollTop += at.top - box.top - box.height / 2;
        }
      }
    };
    const legend = element('ul', { className: 'legend' }, [
      element('li', { textContent: 'C-1 to B-3: the note; then the sample number, in hex' }),
      element('li', {}, [mark('note', '!'), ' a note outside the three octaves, left out: the module\'s pitch, octaves 0 to 4 (or its period)']),
      element('li', {}, [mark('effect', '*'), ' an effect, left out: its command and parameter, in hex']),
    ].concat(result.anyMoved ? [element('li', {}, [mark('moved', '~'),
      ' a note moved into the three octaves, as the player moves it'])] : [], [
      element('li', {}, [mark('outside', '\u00d7'), ' a channel or pattern not in the image: the image holds channels 1 to ' +
        result.imageChannels + ' of patterns 0 to ' + (result.convertedPatterns - 1)]),
    ]));
    legend.setAttribute('aria-label', 'Legend');
    section.append(heading, tabs, panel, legend, songOrder(result, id));
    show(0, false);
    return section;
  }

  // The song as the module states it, position by position; the image plays
  // its patterns 0 to the highest in turn, whatever the song's order.
  function songOrder(result, id) {
    const heading = element('h3', { id: id + '-song', textContent: 'Song order' });
    const last = result.convertedPatterns - 1;
    const plays = element('p', { textContent: 'The image plays patterns ' + (last === 0 ? '0' : '0 to ' + last + ' in turn') +
      ', once each; the patterns it holds are marked \u2713.' });
    const positions = element('ol', { className: 'song', start: 0 });
    positions.setAttribute('aria-labelledby', heading.id);
    for (const [position, pattern] of result.song.entries()) {
      const held = pattern >= 0 && pattern < result.convertedPatterns;
      const item = element('li', { className: held ? 'held-pattern' : '' }, [
        element('span', { className: 'position', textContent: String(position).padStart(3, '0') }),
        ' ' + (pattern < 0 ? 'cut off' : 'pattern ' + pattern),
      ]);
      if (held) {
        item.append(mark('in-image', '\u2713'), element('span', { className: 'visually-hidden', textContent: ', in the image' }));
      }
      positions.append(item);
    }
    const section = element('section', {}, [heading, plays]);
    section.append(result.song.length ? positions : element('p', { textContent: 'The module states no song length.' }));
    return section;
  }

  // The page's one player, made on the first Listen: zrvn-player.js, the
  // file beside the page, is loaded only then. The audio context is made at
  // once, in the click that asks for it, which lets it sound.
  let playerMade = null;
  function thePlayer() {
    if (!playerMade) {
      const context = typeof AudioContext === 'function' ? new AudioContext() : null;
      playerMade = new Promise((resolve, reject) => {
        if (!context || !context.audioWorklet) {
          throw new Error('this browser has no AudioWorklet to play in');
        }
        const script = element('script', { src: 'zrvn-player.js' });
        script.addEventListener('load', resolve);
        script.addEventListener('error', () => reject(new Error('its file, zrvn-player.js, is not beside the page')));
        document.head.append(script);
      }).then(() => zrvnPlayer.start(context));
      // A player that could not be made is tried again at the next Listen.
      playerMade.catch(() => {
        playerMade = null;
        if (context) {
          context.close();
        }
      });
    }
    return playerMade;
  }
  // The control the player plays for: another that plays takes it over.
  let listening = null;

  // A browser without a sound output for the page (none at hand, or one it
  // keeps for pages the user has used) never resumes the context: said
  // after a while, not waited for for good.
  async function resumed(context) {
    await Promise.race([context.resume(), new Promise((resolve) => setTimeout(resolve, 3000))]);
    if (context.state !== 'running') {
      throw new Error('the browser gives the page no sound output');
    }
  }

  // The player takes a module of at most this size: a MOD is at most a few
  // MB, and the player holds a copy of all it plays.
  const playerMost = 64e6;

  // The position of `orders` (a song's patterns, by position) that plays
  // `pattern`: `current` where it does, else the first; -1 for none.
  function positionOf(orders, pattern, current) {
    return orders[current] === pattern ? current : orders.indexOf(pattern);
  }

  // Play and pause, and a switch between the module and what the player
  // gets (its .sav.mod, whose song is the image's patterns in turn): the
  // place, a pattern and row, is kept across the switch, and the grid
  // follows it. Said aloud when the pattern changes and on pause.
  function listenControl(result, id, file, place) {
    const group = element('div', { className: 'listen', id: id + '-listen' });
    group.setAttribute('role', 'group');
    group.setAttribute('aria-label', 'Listen to ' + result.name);
    const button = element('button', { type: 'button', className: 'play', textContent: 'Listen' });
    const names = { module: 'the module', image: result.playerModuleName };
    const sources = element('span', { className: 'sources' });
    sources.setAttribute('role', 'radiogroup');
    sources.setAttribute('aria-label', 'What to hear');
    for (const [value, text] of [['module', 'The module'], ['image', 'What the player gets (' + result.playerModuleName + ')']]) {
      const radio = element('input', { type: 'radio', name: id + '-source', value, checked: value === 'module' });
      radio.addEventListener('change', () => switchTo(value));
      sources.append(element('label', {}, [radio, ' ' + text]));
    }
    const told = element('span', { className: 'told' });
    told.setAttribute('aria-live', 'polite');
    group.append(button, ' ', sources, ' ', told);

    let source = 'module';
    let loaded = null;
    let playing = false;
    let at = { order: 0, pattern: -1, row: 0 };
    const orders = { module: result.song.filter((pattern) => pattern >= 0),
      image: Array.from({ length: result.convertedPatterns }, (unused, pattern) => pattern) };
    const bytes = { module: null, image: null };
    const control = {
      stop() {
        playing = false;
        loaded = null;
        button.textContent = 'Play';
        told.textContent = 'Stopped: another file plays.';
      },
    };

    const showPlaying = (now) => {
      playing = now;
      button.textContent = now ? 'Pause' : 'Play';
    };
    const failed = (what, error) => {
      showPlaying(false);
      told.textContent = what + ': ' + ((error && error.message) || error) + '.';
    };

    // The module as the file holds it, or its .sav.mod, made in the one
    // queue as the save button makes it.
    async function bytesOf(which) {
      if (!bytes[which] && which === 'module') {
        if (file.size > playerMost) {
          throw new Error(megabytes(file.size) + ', and the player takes modules of at most ' + megabytes(playerMost));
        }
        bytes.module = new Uint8Array(await file.arrayBuffer());
      } else if (!bytes[which]) {
        const making = queue.then(() => convertOne(file, { playerModule: true }));
        queue = making.catch(() => {});
        const made = await making;
        if (!made.playerModule) {
          throw new Error(result.playerModuleName + ' could not be made');
        }
        bytes.image = made.playerModule;
      }
      return bytes[which].slice().buffer;
    }

    function hear(message) {
      at = message;
      place.follow(message.pattern, message.row);
    }
    // The player tells where it stopped once paused, and where it is when
    // moved meanwhile.
    // What a switch could not keep is said before the place it went to.
    let toldPattern = -1;
    let aside = '';
    function tell(message) {
      hear(message);
      const where = 'position ' + message.order + ', pattern ' + message.pattern;
      if (!message.playing && !playing) {
        toldPattern = -1;
        told.textContent = aside + 'Paused at ' + where + ', row ' + message.row + '.';
      } else if (message.pattern !== toldPattern && playing) {
        toldPattern = message.pattern;
        told.textContent = aside + 'Playing ' + names[source] + ': ' + where + '.';
      } else {
        return;
      }
      aside = '';
    }

    // Loads `which` at `order` and `row`, playing or paused there.
    async function load(which, order, row, andPlay) {
      const player = await thePlayer();
      if (listening !== control) {
        if (listening) {
          listening.stop();
        }
        listening = control;
        player.onPosition(tell);
        player.onEnded(() => {
          showPlaying(false);
          at = { order: 0, pattern: -1, row: 0 };
          told.textContent = 'The end of the song.';
        });
      }
      await resumed(player.context);
      loaded = null;
      toldPattern = -1;
      orders[which] = await player.load(await bytesOf(which), order, row, andPlay);
      loaded = which;
      return player;
    }

    async function play() {
      showPlaying(true);
      try {
        if (loaded === source && listening === control) {
          const player = await thePlayer();
          await resumed(player.context);
          if (at.pattern < 0) {
            player.seek(0, 0);
          }
          player.play();
        } else {
          await load(source, Math.max(at.order, 0), at.row, true);
        }
      } catch (error) {
        failed('Cannot play ' + names[source], error);
      }
    }

    async function pause() {
      showPlaying(false);
      const player = await thePlayer();
      player.pause();
    }

    // The same pattern and row in the other song, where it holds them; its
    // start where it does not.
    async function switchTo(which) {
      const from = at;
      source = which;
      if (loaded === null || listening !== control) {
        return;
      }
      let order = positionOf(orders[which], from.pattern, from.order);
      let row = from.row;
      if (order < 0) {
        aside = 'Pattern ' + from.pattern + ' is not in the song of ' + names[which] + ': from its start. ';
        order = 0;
        row = 0;
      }
      try {
        await load(which, order, row, playing);
      } catch (error) {
        loaded = null;
        failed('Cannot play ' + names[which], error);
      }
    }

    // A pattern or row chosen in the grid while playing: played from there.
    place.chosen = (pattern, row) => {
      if (!playing || listening !== control || loaded !== source) {
        return;
      }
      const order = positionOf(orders[source], pattern, at.order);
      if (order < 0) {
        told.textContent = 'Pattern ' + pattern + ' is not in the song of ' + names[source] + '.';
        return;
      }
      thePlayer().then((player) => player.seek(order, row));
    };

    button.addEventListener('click', () => (playing ? pause() : play()));
    // Space plays and pauses anywhere in the control, as on its button.
    group.addEventListener('keydown', (event) => {
      if (event.key === ' ' && event.target !== button) {
        event.preventDefault();
        button.click();
      }
    });
    return group;
  }

  // A converted file is "converted", with "losses" where a notice tells
  // what the player will not get; a refused or failed one "refused".
  function show(result, id, file) {
    const losses = result.lines.some((line) => line.loss);
    const article = element('article', { className: result.image ? 'converted' + (losses ? ' losses' : '') : 'refused' });
    resultOf.set(article, result);
    article.setAttribute('aria-labelledby', id + '-name');
    article.append(element('h2', { id: id + '-name', textContent: result.name }), linesList(result.lines));
    if (result.image) {
      const save = saveButton(result);
      article.append(save, ' ', hearButton(result, file));
      if (result.holdsNoPatternData) {
        const told = element('span', { id: id + '-empty', className: 'no-patterns',
          textContent: 'This file holds no pattern data: ' + result.imageName + ' has no notes.' });
        save.setAttribute('aria-describedby', told.id);
        article.append(told);
      }
      const place = { chosen: () => {}, follow: () => {} };
      article.append(listenControl(result, id, file, place), gridDisclosure(result, id, place));
    }
    return article;
  }

  // A conversion that runs out of memory stops its engine: the file is told
  // as the command line tells it, and a new engine takes the next one.
  async function convertOne(file, options) {
    try {
      return await (await engine).convertFile(file, options);
    } catch (error) {
      if (!error.outOfMemory) {
        throw error;
      }
      engine = createZrvnEngine();
      return (await engine).memoryFailed(file);
    }
  }

  function convertAll(files) {
    const picked = Array.from(files);
    queue = queue.then(async () => {
      // Sections join the page a frame's worth at a time: one layout for
      // many files, not one each. The status region, which a screen reader
      // speaks, says one thing when the batch begins and one when it ends.
      let waiting = document.createDocumentFragment();
      let shownAt = performance.now();
      status.textContent = 'Converting ' + picked.length + (picked.length === 1 ? ' file' : ' files');
      const inThisPick = new Map();
      for (const file of picked) {
        const key = fileKey(file);
        const index = inThisPick.get(key) || 0;
        inThisPick.set(key, index + 1);
        const result = await convertOne(file);
        result.name = file.name;
        const article = show(result, 'file-' + ++converted, file);
        if (picked.length === 1 && result.image) {
          article.querySelector('details').open = true;
        }
        // The n-th file of a key in this pick takes the place of the n-th
        // result of that key before it, if any.
        const shown = shownByFile.get(key) || [];
        shownByFile.set(key, shown);
        if (index < shown.length) {
          shown[index].replaceWith(article);
          shown[index] = article;
        } else {
          shown.push(article);
          waiting.append(article);
        }
        if (performance.now() - shownAt > 100) {
          results.append(waiting);
          summarize();
          waiting = document.createDocumentFragment();
          shownAt = performance.now();
        }
      }
      results.append(waiting);
      summarize();
      status.textContent = 'Done: ' + picked.length + (picked.length === 1 ? ' file.' : ' files.');
    }).catch((error) => {
      // The converter itself failed (a browser without WebAssembly, memory
      // exhausted): said once, and the next pick tries again.
      status.textContent = 'The converter stopped: ' + ((error && error.message) || error);
    });
  }

  picker.addEventListener('change', () => {
    convertAll(picker.files);
    picker.value = '';
  });
  // A file dropped anywhere on the page is converted, never opened.
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  document.addEventListener('dragleave', () => drop.classList.remove('over'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    convertAll(event.dataTransfer.files);
  });
})();

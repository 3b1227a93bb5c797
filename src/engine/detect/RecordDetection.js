// Finds the main list of records of the page shown and describes it with CSS
// selectors. Runs in the application's own script world, so it reads the DOM
// and the layout only and needs none of the page's scripts. Gives a JSON text.
(function () {
  'use strict';

  var SKIP = /^(SCRIPT|STYLE|NOSCRIPT|TEMPLATE|HEAD|META|LINK|BR|HR|SVG|PATH|IFRAME|OBJECT|SELECT|OPTION|INPUT|TEXTAREA|BUTTON)$/;
  var INLINE = /^(A|B|I|EM|STRONG|SPAN|SMALL|CODE|ABBR|BR|IMG|SUP|SUB|MARK|TIME|U|S|Q|CITE|LABEL|FONT|BIG|TT|KBD|VAR|DFN|WBR|DATA)$/;
  // Classes that mark a state or one record rather than the kind of element.
  var STATE_CLASS = /^(odd|even|alt|alternate|active|current|selected|first|last|hover|focus|open|closed|hidden|visible|new|featured|sponsored|premium|highlight|highlighted|clearfix|is-.*|has-.*|js-.*)$/i;
  // Rows striped by class: "row-odd", "even-row", "tr_alt", "rowcolor1"...
  var STRIPE_CLASS = /(^|[-_])(odd|even|alt|alternate|striped?)($|[-_])|^(row|line|item)(color|colour|bg)?[-_]?[0-9]$/i;
  var NAV_WORD = /(^|[-_\s])(nav|navbar|navigation|menu|menubar|footer|header|breadcrumbs?|pagination|pager|paging|sidebar|toolbar|tabs|skip|social|share)([-_\s]|$)/i;
  var NAV_ROLE = /^(navigation|banner|contentinfo|menu|menubar|complementary|tablist|toolbar)$/i;
  // "Next page" in the languages the program speaks, and in its neighbours'.
  var NEXT_WORDS = ['next', 'next page', 'next results', 'more results', 'older posts', 'older entries',
    'suivant', 'suivante', 'page suivante', 'suiv', 'résultats suivants',
    'weiter', 'nächste', 'nächste seite', 'vor', 'siguiente', 'página siguiente',
    'successivo', 'successiva', 'pagina successiva', 'avanti', 'próximo', 'próxima', 'seguinte',
    'próxima página', 'nästa', 'nästa sida', 'sonraki', 'ileri', 'volgende', 'التالي', 'التالية'];
  var NEXT_ARROWS = /^[›»>→⟩❯⇒▶►]+$/;

  // A page too large to read in time stops the detection at the next element it
  // reads; the caller sets the time it may take (gleanwellDetectMs, in ms).
  var started = Date.now();
  var deadline = started + (typeof gleanwellDetectMs === 'number' ? gleanwellDetectMs : 25000);
  var STOP = {};
  function inTime() { if (Date.now() > deadline) throw STOP; }

  function collapse(text) { return (text || '').replace(/[\r\n\u00a4]+/g, ' ').replace(/\s+/g, ' ').trim(); }
  // The document does not change while this runs: each element's text and
  // classes are read once (innerText lays the text out, the costliest read).
  var textMemo = new Map(), classMemo = new Map();
  function textOf(el) {
    var t = textMemo.get(el);
    if (t === undefined) {
      inTime();
      t = collapse(el.innerText !== undefined ? el.innerText : el.textContent);
      textMemo.set(el, t);
    }
    return t;
  }
  function escapeCss(s) { return window.CSS && CSS.escape ? CSS.escape(s) : s.replace(/([^\w-])/g, '\\$1'); }

  function classesOf(el) {
    var memo = classMemo.get(el);
    if (memo) return memo;
    var out = [];
    for (var i = 0; i < el.classList.length; ++i) {
      var c = el.classList[i];
      // Generated or numbered classes differ between records and pages.
      if (!STATE_CLASS.test(c) && !STRIPE_CLASS.test(c) && !/\d{2,}/.test(c) && c.length < 40)
        out.push(c);
    }
    out.sort();
    classMemo.set(el, out);
    return out;
  }
  function signature(el) { var c = classesOf(el); return c.length ? el.tagName + '.' + c.join('.') : el.tagName; }
  function simpleSelector(el) {
    return el.tagName.toLowerCase() + classesOf(el).map(function (c) { return '.' + escapeCss(c); }).join('');
  }
  function area(el) {
    inTime();
    var r = el.getBoundingClientRect();
    return Math.max(0, r.width) * Math.max(0, r.height);
  }
  function visible(el) {
    if (area(el) > 0) return true;
    // Table rows and contents styled away still have rendered children.
    return el.getClientRects().length > 0 && textOf(el).length > 0;
  }

  function inNavigation(el) {
    for (var e = el; e && e !== document.body; e = e.parentElement) {
      if (/^(NAV|HEADER|FOOTER|ASIDE|MENU)$/.test(e.tagName)) return true;
      var role = e.getAttribute('role');
      if (role && NAV_ROLE.test(role)) return true;
      if (NAV_WORD.test(e.id || '') || NAV_WORD.test(typeof e.className === 'string' ? e.className : '')) return true;
    }
    return false;
  }

  // The shape of a record: relative paths of its descendants, a few levels deep.
  function shape(el) {
    var out = {};
    (function walk(node, path, depth) {
      if (depth > 4) return;
      inTime();
      for (var c = node.firstElementChild; c; c = c.nextElementSibling) {
        if (SKIP.test(c.tagName)) continue;
        var p = path + '>' + signature(c);
        out[p] = true;
        walk(c, p, depth + 1);
      }
    })(el, '', 1);
    return out;
  }
  // How alike the members are (0..1), and how well each fits the common shape.
  function consistency(members, fits) {
    var shapes = members.map(shape), counts = {};
    shapes.forEach(function (s) { for (var k in s) counts[k] = (counts[k] || 0) + 1; });
    var common = {};
    for (var k in counts) if (counts[k] * 2 >= members.length) common[k] = true;
    var total = 0;
    shapes.forEach(function (s) {
      var both = 0, either = 0, k;
      for (k in s) { either++; if (common[k]) both++; }
      for (k in common) if (!s[k]) either++;
      var fit = either ? both / either : 1;
      if (fits) fits.push(fit);
      total += fit;
    });
    return total / shapes.length;
  }

  // A member that is nothing but one short link: a menu entry, not a record.
  function isBareLink(el) {
    if (el.tagName === 'DT' && el.nextElementSibling && el.nextElementSibling.tagName === 'DD') return false;
    var text = textOf(el);
    if (text.length > 40) return false;
    var links = el.tagName === 'A' ? [el] : el.querySelectorAll('a');
    return links.length === 1 && textOf(links[0]) === text;
  }

  function isHeaderRow(el) {
    return el.tagName === 'TR' && el.querySelector('th') && !el.querySelector('td');
  }

  // Groups of siblings of one signature, each scored by the text and the room
  // its members take, how alike they are, and where they stand.
  function candidateGroups() {
    var groups = [];
    var all = document.body ? document.body.querySelectorAll('*') : [];
    var parents = [document.body];
    for (var i = 0; i < all.length; ++i) {
      if ((i & 4095) === 0) inTime();
      if (all[i].childElementCount >= 2 && !SKIP.test(all[i].tagName)) parents.push(all[i]);
    }
    parents.forEach(function (parent) {
      inTime();
      var bySig = {};
      for (var c = parent.firstElementChild; c; c = c.nextElementSibling) {
        if (SKIP.test(c.tagName) || isHeaderRow(c)) continue;
        var sig = signature(c);
        (bySig[sig] = bySig[sig] || []).push(c);
      }
      // Definition lists: each term with its description is one record, found by its term.
      for (var sig in bySig) {
        var members = bySig[sig].filter(visible);
        if (members.length < 2) continue;
        groups.push({ parent: parent, members: members });
      }
    });
    // One list split by headings or into rows of a grid: siblings of one kind
    // under alike parents that are siblings themselves are one group.
    var merged = new Map();
    groups.forEach(function (g) {
      if (g.parent === document.body || !g.parent.parentElement) return;
      var byKind = merged.get(g.parent.parentElement) || {};
      var kind = signature(g.parent) + '>' + signature(g.members[0]);
      (byKind[kind] = byKind[kind] || []).push(g);
      merged.set(g.parent.parentElement, byKind);
    });
    merged.forEach(function (byKind, grand) {
      for (var kind in byKind) {
        var parts = byKind[kind];
        if (parts.length < 2) continue;
        groups.push({ parent: parts[0].parent, grand: grand,
                      members: parts.reduce(function (all, g) { return all.concat(g.members); }, []) });
      }
    });
    groups.forEach(function (g) {
      var text = 0, bare = 0, room = 0, plain = 0;
      g.members.forEach(function (m) {
        var t = textOf(m).length;
        if (m.tagName === 'DT' && m.nextElementSibling && m.nextElementSibling.tagName === 'DD')
          t += textOf(m.nextElementSibling).length;
        // A record is a few lines; a member holding pages of text is a wrapper.
        text += Math.min(t, 800);
        room += area(m);
        if (isBareLink(m)) bare++;
        if (!m.firstElementChild) plain++;
      });
      g.text = text;
      g.area = room;
      g.consistency = consistency(g.members);
      var score = text * Math.pow(g.consistency, 2) * Math.sqrt(Math.min(g.members.length, 100));
      if (inNavigation(g.members[0])) score *= 0.05;
      // Paragraphs of running text are not records with fields.
      if (plain * 2 > g.members.length) score *= 0.5;
      // Two alike blocks are more often columns of the layout than a list.
      if (g.members.length === 2) score *= 0.4;
      if (bare * 5 >= g.members.length * 4) score *= 0.15;
      // Records that hold no text of their own (spacers, icons) are no list.
      if (text < g.members.length * 2) score = 0;
      g.score = score;
    });
    groups = groups.filter(function (g) { return g.score > 0; }).sort(function (a, b) { return b.score - a.score; });
    // A few blocks holding a longer list are the list's wrappers (layout
    // columns, sections), not its records.
    var leaders = groups.slice(0, 50);
    leaders.forEach(function (g) {
      if (g.members.length > 5) return;
      var wraps = leaders.some(function (h) {
        return h !== g && h.members.length > g.members.length && h.text * 2 >= g.text &&
               g.members.some(function (m) { return m !== h.parent && m.contains(h.parent); });
      });
      if (wraps) g.score *= 0.2;
    });
    return groups.sort(function (a, b) { return b.score - a.score; });
  }

  // A selector that selects exactly the given elements of the document, in order.
  function selectsExactly(selector, members) {
    var found;
    try { found = document.querySelectorAll(selector); } catch (e) { return false; }
    if (found.length !== members.length) return false;
    for (var i = 0; i < found.length; ++i) if (found[i] !== members[i]) return false;
    return true;
  }
  function nthPath(el, stop) {
    var steps = [];
    for (var e = el; e && e !== stop && e !== document.documentElement; e = e.parentElement) {
      if (e.id && !/\d{3,}/.test(e.id) && document.querySelectorAll('#' + escapeCss(e.id)).length === 1) {
        steps.unshift('#' + escapeCss(e.id));
        return steps.join(' > ');
      }
      // An ancestor its classes name alone ends the path.
      if (e !== el && classesOf(e).length && document.querySelectorAll(simpleSelector(e)).length === 1) {
        steps.unshift(simpleSelector(e));
        return steps.join(' > ');
      }
      var step = e.tagName.toLowerCase(), same = 0, index = 0;
      if (e.parentElement) {
        for (var s = e.parentElement.firstElementChild; s; s = s.nextElementSibling) {
          if (s.tagName === e.tagName) { same++; if (s === e) index = same; }
        }
      }
      if (same > 1) step += ':nth-of-type(' + index + ')';
      steps.unshift(step);
    }
    return steps.join(' > ');
  }
  function ancestorSelectors(el) {
    var out = [];
    if (el === document.body) return ['body'];
    if (el.id && !/\d{3,}/.test(el.id)) out.push('#' + escapeCss(el.id));
    var cls = classesOf(el);
    if (cls.length) out.push(simpleSelector(el));
    out.push(nthPath(el, null));
    return out;
  }
  function recordSelector(group) {
    var m = group.members;
    var common = classesOf(m[0]).filter(function (c) {
      return m.every(function (x) { return x.classList.contains(c); });
    });
    var own = m[0].tagName.toLowerCase() + common.map(function (c) { return '.' + escapeCss(c); }).join('');
    var tries = [own];
    if (group.grand) {
      var parentStep = simpleSelector(group.parent);
      tries.push(parentStep + ' > ' + own);
      ancestorSelectors(group.grand).forEach(function (p) { tries.push(p + ' > ' + parentStep + ' > ' + own); });
    }
    ancestorSelectors(group.parent).forEach(function (p) { tries.push(p + ' > ' + own); });
    for (var i = 0; i < tries.length; ++i) if (selectsExactly(tries[i], m)) return tries[i];
    if (group.grand) return null;
    // Header or stray siblings before the records: skip them by position.
    var first = 0, idx = 0;
    for (var s = group.parent.firstElementChild; s; s = s.nextElementSibling) {
      if (s.tagName === m[0].tagName) { idx++; if (s === m[0]) first = idx; }
    }
    var base = ancestorSelectors(group.parent);
    for (var j = 0; j < base.length; ++j) {
      var sel = base[j] + ' > ' + own + ':nth-of-type(n+' + first + ')';
      if (selectsExactly(sel, m)) return sel;
    }
    return null;
  }

  // --- Columns: what varies between the records ---------------------------

  function hasOwnText(el) {
    for (var n = el.firstChild; n; n = n.nextSibling)
      if (n.nodeType === 3 && n.nodeValue.trim()) return true;
    return false;
  }
  function onlyInlineChildren(el) {
    for (var c = el.firstElementChild; c; c = c.nextElementSibling)
      if (!INLINE.test(c.tagName) || c.querySelector('div,p,ul,ol,table,li,h1,h2,h3,h4,h5,h6')) return false;
    return true;
  }
  function isTextField(el) {
    if (!hasOwnText(el) || !onlyInlineChildren(el)) return false;
    return true;
  }

  // The elements of a record that give values: text holders, links, images.
  function fieldElements(record) {
    var out = [];
    (function walk(el) {
      if (SKIP.test(el.tagName)) return;
      if (isTextField(el)) {
        out.push({ el: el, take: 'text' });
        el.querySelectorAll('a[href], img[src]').forEach(function (x) {
          out.push({ el: x, take: 'attribute', attribute: x.tagName === 'A' ? 'href' : 'src' });
        });
        if (el.tagName === 'A' && el.getAttribute('href') !== null)
          out.push({ el: el, take: 'attribute', attribute: 'href' });
        return;
      }
      if (el.tagName === 'A' && el.getAttribute('href') !== null)
        out.push({ el: el, take: 'attribute', attribute: 'href' });
      if (el.tagName === 'IMG' && el.getAttribute('src'))
        out.push({ el: el, take: 'attribute', attribute: 'src' });
      for (var c = el.firstElementChild; c; c = c.nextElementSibling) walk(c);
    })(record);
    return out;
  }

  // Steps from the record down to an element; siblings of one kind that come
  // in the same number in every record are told apart by position.
  function stepOf(el, positional) {
    var step = simpleSelector(el);
    if (!positional) return step;
    var index = 0;
    for (var s = el.parentElement.firstElementChild; s; s = s.nextElementSibling) {
      if (s.tagName === el.tagName) index++;
      if (s === el) break;
    }
    return el.tagName.toLowerCase() + ':nth-of-type(' + index + ')';
  }
  function siblingsAlike(el) {
    var sig = signature(el), n = 0;
    for (var s = el.parentElement.firstElementChild; s; s = s.nextElementSibling) if (signature(s) === sig) n++;
    return n;
  }
  function pathKey(record, el, positionalSigs) {
    var steps = [];
    for (var e = el; e !== record; e = e.parentElement) {
      steps.unshift(stepOf(e, siblingsAlike(e) > 1 && positionalSigs[signature(e.parentElement) + '>' + signature(e)]));
    }
    return steps.join(' > ');
  }
  function valueOf(f) {
    if (f.take === 'text') return textOf(f.el);
    return collapse(f.attribute === 'href' ? f.el.href : f.el.src);
  }

  function humanise(name) {
    var words = name.replace(/([a-z])([A-Z])/g, '$1 $2').replace(/[-_]+/g, ' ').trim().toLowerCase();
    return words ? words.charAt(0).toUpperCase() + words.slice(1) : '';
  }
  function headerTitle(record, el) {
    var cell = el.closest('td,th');
    if (!cell || !record.contains(cell)) return '';
    var table = cell.closest('table');
    var index = 0;
    for (var c = cell.parentElement.firstElementChild; c && c !== cell; c = c.nextElementSibling)
      index += c.colSpan || 1;
    var rows = table.querySelectorAll('tr');
    for (var i = 0; i < rows.length; ++i) {
      if (!rows[i].querySelector('th')) continue;
      var at = 0;
      for (var h = rows[i].firstElementChild; h; h = h.nextElementSibling) {
        if (at === index) return h.tagName === 'TH' ? textOf(h) : '';
        at += h.colSpan || 1;
      }
      return '';
    }
    return '';
  }
  function labelTitle(record, el) {
    if (el.id) {
      var label = document.querySelector('label[for="' + escapeCss(el.id) + '"]');
      if (label) return textOf(label).replace(/:\s*$/, '');
    }
    for (var e = el; e && e !== record; e = e.parentElement) {
      var prev = e.previousElementSibling;
      if (prev) {
        var t = textOf(prev);
        if (t && t.length <= 30 && (/:\s*$/.test(t) || /^(LABEL|DT|TH)$/.test(prev.tagName) || /label/i.test(prev.className)))
          return t.replace(/\s*:\s*$/, '');
        return '';
      }
    }
    return '';
  }
  function classTitle(record, el) {
    for (var e = el; e && e !== record; e = e.parentElement) {
      var cls = classesOf(e).filter(function (c) { return !/^(text|value|field|item|content|inner|wrap|wrapper|col|row|link)$/i.test(c); });
      if (cls.length) return humanise(cls[0]);
    }
    return '';
  }

  function columnSelector(records, fieldsByRecord, key) {
    var sample = null, owner = null;
    for (var i = 0; i < records.length && !sample; ++i)
      if (fieldsByRecord[i][key]) { sample = fieldsByRecord[i][key].el; owner = records[i]; }
    if (sample === owner) return '';
    var tries = [];
    if (classesOf(sample).length) tries.push(simpleSelector(sample));
    tries.push(key);
    var steps = [];
    for (var e = sample; e !== owner; e = e.parentElement) {
      var n = 0, idx = 0;
      for (var s = e.parentElement.firstElementChild; s; s = s.nextElementSibling)
        if (s.tagName === e.tagName) { n++; if (s === e) idx = n; }
      steps.unshift(e.tagName.toLowerCase() + (n > 1 ? ':nth-of-type(' + idx + ')' : ''));
    }
    tries.push(steps.join(' > '));
    tries.push(':scope > ' + steps.join(' > '));
    for (var t = 0; t < tries.length; ++t) {
      var ok = true;
      for (var r = 0; r < records.length && ok; ++r) {
        var want = fieldsByRecord[r][key] ? fieldsByRecord[r][key].el : null;
        var got;
        try { got = records[r].querySelector(tries[t]); } catch (x) { ok = false; break; }
        if (got !== want) ok = false;
      }
      if (ok) return tries[t];
    }
    return tries[tries.length - 1];
  }

  // `core`: the records of the common shape; the others (headings, separators
  // between them) add no column of their own.
  function columnsOf(records, core) {
    // Which kinds of siblings come in equal numbers wherever they occur: table
    // cells are told apart by position, a list of varying length is one value.
    var counts = {};
    records.forEach(function (r, ri) {
      if (!core[ri]) return;
      [r].concat(Array.prototype.slice.call(r.querySelectorAll('*'))).forEach(function (p) {
        var local = {};
        for (var c = p.firstElementChild; c; c = c.nextElementSibling) {
          var k = signature(p) + '>' + signature(c);
          local[k] = (local[k] || 0) + 1;
        }
        for (var k2 in local) (counts[k2] = counts[k2] || {})[local[k2]] = true;
      });
    });
    var positional = {};
    for (var k in counts) positional[k] = Object.keys(counts[k]).length === 1;

    var perRecord = records.map(function (r) {
      return fieldElements(r).map(function (f) {
        return { f: f, key: (f.el === r ? '' : pathKey(r, f.el, positional)) + '|' + f.take + (f.attribute || '') };
      });
    });
    // A list inside the record: one value for the whole list, in every record.
    var repeated = {};
    perRecord.forEach(function (fields, i) {
      if (!core[i]) return;
      var seen = {};
      fields.forEach(function (x) { if (seen[x.key]) repeated[x.key] = true; seen[x.key] = true; });
    });
    var keys = [], fieldsByRecord = [];
    records.forEach(function (r, i) {
      var byKey = {}, order = [];
      perRecord[i].forEach(function (x) {
        var key = x.key, f = x.f;
        if (repeated[key]) {
          if (f.take !== 'text') return;
          var container = f.el.parentElement;
          key = (container === r ? '' : pathKey(r, container, positional)) + '|text';
          f = { el: container, take: 'text' };
        }
        if (byKey[key]) return;
        byKey[key] = f;
        order.push(key);
      });
      fieldsByRecord.push(byKey);
      if (!core[i]) return;
      // A field missing from the records before goes after its neighbour here.
      var after = -1;
      order.forEach(function (key) {
        var at = keys.indexOf(key);
        if (at < 0) { keys.splice(after + 1, 0, key); at = after + 1; }
        after = at;
      });
    });

    var columns = [];
    keys.forEach(function (key) {
      var values = [], present = 0, first = null, coreCount = 0;
      fieldsByRecord.forEach(function (byKey, i) {
        var f = byKey[key];
        values.push(f ? valueOf(f) : '');
        if (!core[i]) return;
        coreCount++;
        if (f) { present++; if (!first) first = f; }
      });
      if (!first) return;
      var distinct = {};
      values.forEach(function (v, i) { if (v && core[i]) distinct[v] = true; });
      var nDistinct = Object.keys(distinct).length;
      if (nDistinct === 0) return;
      // The same in every record, or a label wherever it is: not data.
      if (nDistinct === 1 && coreCount > 1 && (present === coreCount || /:\s*$/.test(Object.keys(distinct)[0]))) return;
      if (present < 2 && coreCount > 3) return;
      if (first.take === 'attribute' && first.attribute === 'href' && /^(javascript:|#$)/i.test(first.el.getAttribute('href') || '')) return;
      columns.push({ key: key, field: first, values: values, present: present });
    });
    var titles = {};
    columns.forEach(function (c, i) {
      var owner = records.filter(function (r) { return r.contains(c.field.el); })[0];
      var el = c.field.el, title = '';
      if (c.field.take === 'text') {
        title = headerTitle(owner, el) || labelTitle(owner, el) || classTitle(owner, el);
      } else if (c.field.attribute === 'src') {
        title = 'Image';
      } else {
        var textColumn = columns.filter(function (o) { return o.field.el === el && o.field.take === 'text'; })[0];
        var base = textColumn ? (headerTitle(owner, el) || labelTitle(owner, el) || classTitle(owner, el)) : '';
        title = base ? base + ' link' : 'Link';
      }
      if (!title) title = 'Column ' + (i + 1);
      var unique = title, n = 2;
      while (titles[unique]) unique = title + ' ' + n++;
      titles[unique] = true;
      c.title = unique;
      c.select = columnSelector(records.filter(function (r, ri) { return core[ri]; }),
                                fieldsByRecord.filter(function (f, ri) { return core[ri]; }), c.key);
    });
    return columns;
  }

  // --- The next page -------------------------------------------------------

  function linkSelector(a) {
    var tries = [];
    if (a.id && !/\d{3,}/.test(a.id)) tries.push('#' + escapeCss(a.id));
    if (classesOf(a).length) tries.push(simpleSelector(a));
    var parent = a.parentElement;
    if (parent && classesOf(parent).length) tries.push(simpleSelector(parent) + ' > ' + a.tagName.toLowerCase());
    ['aria-label', 'title'].forEach(function (name) {
      var v = a.getAttribute(name);
      if (v) tries.push(a.tagName.toLowerCase() + '[' + name + '="' + v.replace(/["\\]/g, '\\$&') + '"]');
    });
    for (var i = 0; i < tries.length; ++i) {
      try { if (document.querySelector(tries[i]) === a && document.querySelectorAll(tries[i]).length === 1) return { selector: tries[i], stable: true }; } catch (e) {}
    }
    return { selector: nthPath(a, null), stable: false };
  }
  function isNextText(text) {
    // "[next]", "(next)", "next:" are the word itself.
    var t = collapse(text).toLowerCase().replace(/[.:!]+$/, '').replace(/^[\[(]\s*(.*?)\s*[\])]$/, '$1');
    if (!t) return false;
    if (NEXT_ARROWS.test(t.replace(/\s+/g, ''))) return true;
    var words = t.replace(/[›»>→⟩❯⇒▶►]+/g, ' ').trim();
    return NEXT_WORDS.indexOf(words) >= 0;
  }
  // An address pattern from a link to page `number`: that number becomes {page}.
  function pagePattern(href, number) {
    var s = String(number);
    var re = new RegExp('([?&/=_-]|page|p)' + s + '(?=$|[^0-9])', 'i');
    var m = re.exec(href);
    if (!m) return null;
    var at = m.index + m[1].length;
    return href.slice(0, at) + '{page}' + href.slice(at + s.length);
  }
  function numberedPages(recordsSet) {
    var links = Array.prototype.filter.call(document.querySelectorAll('a[href]'), function (a) {
      return /^\d{1,4}$/.test(textOf(a).trim()) && !recordsSet(a);
    });
    var best = null;
    links.forEach(function (a) {
      // The block: the nearest ancestor holding two or more numbered links.
      for (var b = a.parentElement, depth = 0; b && depth < 3; b = b.parentElement, depth++) {
        var inBlock = links.filter(function (x) { return b.contains(x); });
        if (inBlock.length >= 2) { if (!best || inBlock.length > best.links.length) best = { block: b, links: inBlock }; return; }
      }
    });
    if (!best) return null;
    var current = 1;
    var marked = best.block.querySelector('[aria-current], .current, .active, .selected, strong, em, b, span');
    if (marked && /^\d{1,4}$/.test(textOf(marked))) current = parseInt(textOf(marked), 10);
    var next = best.links.filter(function (a) { return parseInt(textOf(a), 10) === current + 1; })[0];
    if (!next) return { block: best.block, next: null };
    return { block: best.block, next: next, current: current };
  }

  function findNext(recordsSet) {
    var rel = document.querySelector('link[rel~="next" i][href], a[rel~="next" i][href]');
    if (rel) return { rule: { rel: true }, href: rel.href, how: 'rel' };
    var candidates = Array.prototype.filter.call(document.querySelectorAll('a[href]'), function (a) {
      var href = a.getAttribute('href');
      if (!href || /^(javascript:|#)/i.test(href)) return false;
      var named = isNextText(textOf(a)) || isNextText(a.getAttribute('aria-label')) || isNextText(a.getAttribute('title')) ||
             /(^|[-_\s])next([-_\s]|$)/i.test(a.className) ||
             (a.parentElement && /(^|[-_\s])next([-_\s]|$)/i.test(a.parentElement.className) && a.parentElement.tagName === 'LI');
      return named && visible(a) && !recordsSet(a);
    });
    var numbered = numberedPages(recordsSet);
    if (candidates.length) {
      var a = candidates[0], sel = linkSelector(a);
      if (sel.stable) return { rule: { link: sel.selector }, href: a.href, how: 'link' };
      var pattern = numbered && numbered.next ? pagePattern(a.href, numbered.current + 1) : pagePattern(a.href, 2);
      if (pattern) return { rule: { pattern: pattern, first: 1 }, href: a.href, how: 'pattern' };
      return { rule: { link: sel.selector }, href: a.href, how: 'link' };
    }
    if (numbered && numbered.next) {
      var p = pagePattern(numbered.next.href, numbered.current + 1);
      if (p) return { rule: { pattern: p, first: 1 }, href: numbered.next.href, how: 'pattern' };
    }
    return null;
  }

  // --- The answer ----------------------------------------------------------

  function detect() {
    var groups = candidateGroups();
    var chosen = null, selector = null, records = null, core = null, columns = null, fallback = null;
    for (var g = 0; g < groups.length && g < 10; ++g) {
      var sel = recordSelector(groups[g]);
      if (!sel) continue;
      var members = groups[g].members, fits = [];
      consistency(members, fits);
      var fit = fits.map(function (f) { return f >= 0.5; });
      if (fit.filter(Boolean).length < 2) fit = fits.map(function () { return true; });
      var cols = columnsOf(members, fit);
      var candidate = { group: groups[g], selector: sel, core: fit, columns: cols };
      // Dozens of varying fields make a block of the layout, not a record.
      if (cols.length > 20) { if (!fallback) fallback = candidate; continue; }
      fallback = candidate;
      break;
    }
    if (fallback) {
      chosen = fallback.group; selector = fallback.selector; core = fallback.core; columns = fallback.columns;
      records = chosen.members;
    }
    if (!chosen) return JSON.stringify({ found: false, reason: groups.length ? 'no selector for the records' : 'no repeated records' });
    var recordsSet = function (el) { return records.some(function (r) { return r.contains(el); }); };
    if (!columns.length) {
      // Records with one value each: the record's own text.
      columns = [{ title: 'Column 1', select: '', field: { take: 'text' }, values: records.map(textOf) }];
    }
    var detail = null;
    var linkColumns = columns.filter(function (c) {
      return c.field.take === 'attribute' && c.field.attribute === 'href' && !/^(mailto|tel):/i.test(c.field.el.getAttribute('href') || '');
    });
    if (linkColumns.length) {
      var inHeading = linkColumns.filter(function (c) { return c.field.el.closest('h1,h2,h3,h4,h5,h6') || c.field.el.querySelector('h1,h2,h3,h4,h5,h6'); });
      detail = (inHeading[0] || linkColumns[0]).select;
    }
    var next = findNext(recordsSet);
    return JSON.stringify({
      found: true,
      record: selector,
      count: records.length,
      columns: columns.map(function (c) {
        var out = { title: c.title, select: c.select, take: c.field.take };
        if (c.field.take === 'attribute') out.attribute = c.field.attribute;
        return out;
      }),
      records: records.map(function (r, i) { return columns.map(function (c) { return c.values[i]; }); }),
      next: next ? next.rule : null,
      nextAddress: next ? next.href : '',
      detail: detail,
      checked: [records.length],
      holds: true,
      list: 1,
      lists: [{ record: selector, count: records.length, columns: columns.length, sample: textOf(records[0]).slice(0, 80) }]
    });
  }

  try {
    return detect();
  } catch (e) {
    if (e !== STOP) throw e;
    return JSON.stringify({ found: false, stopped: true, elements: document.getElementsByTagName('*').length,
                            seconds: Math.round((Date.now() - started) / 1000) });
  }
})()

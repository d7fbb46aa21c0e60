'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const facts = JSON.parse($('facts').textContent);
  const sizes = JSON.parse($('sizes').textContent);
  // One line of JSON a group, parsed only when it is drawn or searched.
  const lines = $('groups').textContent.split('\n').filter((line) => line.length > 0);
  const parsed = new Array(lines.length);
  const groupAt = (index) => parsed[index] || (parsed[index] = JSON.parse(lines[index]));
  const withFiles = facts.files.length > 1;
  const RULES = withFiles ? 3 : 2;
  const CHUNK = 40;
  const DIFFERED = 200;  // characters of a member compared with the first member's

  // Decisions, by group index: the whole group apart, or some members.
  const apartGroups = new Set();
  const apartMembers = new Map();

  // A C0 control character is shown as its Control Picture (U+2400 + c).
  const shown = (text) => text.replace(/[\u0000-\u001f]/g, (c) => String.fromCharCode(0x2400 + c.charCodeAt(0)));
  const folded = (text) => text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
  const memberTexts = (member) => (facts.csv ? member[1] : [member[1]]);

  // The characters of `text` that are not in a longest common subsequence
  // with `base`: the ones that differ, for a member against the first.
  function differing(base, text) {
    const a = Array.from(base).slice(0, DIFFERED);
    const b = Array.from(text);
    const n = Math.min(b.length, DIFFERED);
    const m = a.length;
    const table = new Uint16Array((n + 1) * (m + 1));
    for (let i = n - 1; i >= 0; --i) {
      for (let j = m - 1; j >= 0; --j) {
        table[i * (m + 1) + j] = b[i] === a[j] ? table[(i + 1) * (m + 1) + j + 1] + 1
          : Math.max(table[(i + 1) * (m + 1) + j], table[i * (m + 1) + j + 1]);
      }
    }
    const marks = new Array(b.length).fill(false);
    let i = 0;
    let j = 0;
    while (i < n) {
      if (j < m && b[i] === a[j]) { ++i; ++j; }
      else if (j < m && table[i * (m + 1) + j + 1] >= table[(i + 1) * (m + 1) + j]) { ++j; }
      else { marks[i] = true; ++i; }
    }
    return { chars: b, marks };
  }

  function textCell(cell, text, base) {
    if (base === null || base === text) {
      cell.textContent = shown(text);
      return;
    }
    const { chars, marks } = differing(base, text);
    let run = '';
    let marked = false;
    const flush = () => {
      if (run.length === 0) return;
      if (marked) {
        const mark = document.createElement('mark');
        mark.textContent = shown(run);
        cell.append(mark);
      } else {
        cell.append(shown(run));
      }
      run = '';
    };
    chars.forEach((c, k) => {
      if (marks[k] !== marked) { flush(); marked = marks[k]; }
      run += c;
    });
    flush();
  }

  function columnNames(group) {
    if (!facts.csv) return ['text'];
    if (facts.columns.length > 0) return facts.columns;
    let most = 0;
    for (let k = 1; k < group.length; ++k) most = Math.max(most, group[k][1].length);
    return Array.from({ length: most }, (_, k) => `field ${k + 1}`);
  }

  function card(index) {
    const group = groupAt(index);
    const article = document.createElement('article');
    article.className = 'card';
    article.tabIndex = -1;
    article.dataset.index = index;
    article.id = `group-${index + 1}`;
    const head = document.createElement('div');
    head.className = 'card-head';
    const title = document.createElement('h2');
    title.id = `group-${index + 1}-title`;
    article.setAttribute('aria-labelledby', title.id);
    const key = document.createElement('span');
    key.className = 'key';
    key.textContent = shown(group[0]);
    title.append(`Group ${index + 1} · ${group.length - 1} members · key `, key);
    const wholeLabel = document.createElement('label');
    const whole = document.createElement('input');
    whole.type = 'checkbox';
    whole.className = 'not-a-group';
    whole.checked = apartGroups.has(index);
    wholeLabel.append(whole, ' not a group');
    head.append(title, wholeLabel);
    article.append(head);
    article.classList.toggle('apart', whole.checked);
    whole.addEventListener('change', () => {
      if (whole.checked) apartGroups.add(index); else apartGroups.delete(index);
      article.classList.toggle('apart', whole.checked);
    });

    const names = columnNames(group);
    const table = document.createElement('table');
    const headRow = table.createTHead().insertRow();
    const heading = ['line', ...(withFiles ? ['file'] : []), ...(facts.rules ? ['rules'] : []), ...names, 'review'];
    for (const name of heading) {
      const th = document.createElement('th');
      th.scope = 'col';
      th.textContent = shown(name);
      headRow.append(th);
    }
    const body = table.createTBody();
    const first = memberTexts(group[1]);
    const marked = apartMembers.get(index) || new Set();
    for (let k = 1; k < group.length; ++k) {
      const member = group[k];
      const row = body.insertRow();
      const addCell = (label, text, className) => {
        const cell = row.insertCell();
        cell.dataset.label = label;
        if (className) cell.className = className;
        if (text !== undefined) cell.textContent = shown(text);
        return cell;
      };
      addCell('line', String(member[0]), 'number');
      if (withFiles) addCell('file', facts.files[member[2]]);
      if (facts.rules) addCell('rules', member[RULES].join(', '));
      const texts = memberTexts(member);
      names.forEach((name, f) => {
        textCell(addCell(name), texts[f] === undefined ? '' : texts[f], k === 1 ? null : (first[f] === undefined ? '' : first[f]));
      });
      const review = addCell('review');
      const label = document.createElement('label');
      const apart = document.createElement('input');
      apart.type = 'checkbox';
      apart.className = 'not-the-same';
      apart.checked = marked.has(k - 1);
      row.classList.toggle('apart', apart.checked);
      label.append(apart, ' not the same');
      review.append(label);
      apart.addEventListener('change', () => {
        const set = apartMembers.get(index) || new Set();
        if (apart.checked) set.add(k - 1); else set.delete(k - 1);
        if (set.size > 0) apartMembers.set(index, set); else apartMembers.delete(index);
        row.classList.toggle('apart', apart.checked);
      });
    }
    article.append(table);
    return article;
  }

  // The groups shown: those of the size chosen whose key or members hold the search text.
  let chosenSize = null;
  let query = '';
  let visible = [];
  let drawn = 0;
  let current = -1;
  let haystacks = null;
  const cards = $('cards');

  function haystackOf(index) {
    const group = groupAt(index);
    const parts = [group[0]];
    for (let k = 1; k < group.length; ++k) parts.push(...memberTexts(group[k]));
    return folded(parts.join('\u0001'));
  }

  function choose() {
    const wanted = folded(query.trim());
    if (wanted.length > 0 && haystacks === null) haystacks = lines.map((_, index) => haystackOf(index));
    visible = [];
    for (let index = 0; index < lines.length; ++index) {
      if (chosenSize !== null && groupAt(index).length - 1 !== chosenSize) continue;
      if (wanted.length > 0 && !haystacks[index].includes(wanted)) continue;
      visible.push(index);
    }
    cards.replaceChildren();
    drawn = 0;
    current = -1;
    drawMore();
    const count = visible.length;
    $('shown').textContent = `${count.toLocaleString('en')} ${count === 1 ? 'group' : 'groups'} shown`;
  }

  function drawMore() {
    const until = Math.min(visible.length, drawn + CHUNK);
    const added = document.createDocumentFragment();
    for (; drawn < until; ++drawn) added.append(card(visible[drawn]));
    cards.append(added);
  }

  // Sizes as columns, the count of groups on a log scale.
  function histogram() {
    const svgNS = 'http://www.w3.org/2000/svg';
    const svg = document.createElementNS(svgNS, 'svg');
    const width = 1000;
    const height = 120;
    svg.setAttribute('viewBox', `0 0 ${width} ${height + 16}`);
    svg.setAttribute('preserveAspectRatio', 'none');
    svg.setAttribute('role', 'group');
    svg.setAttribute('aria-label', 'Groups of each size');
    const ordered = [...sizes].sort((x, y) => x[0] - y[0]);
    const most = Math.max(1, ...ordered.map((entry) => entry[1]));
    const step = width / Math.max(1, ordered.length);
    ordered.forEach(([size, count], k) => {
      const rect = document.createElementNS(svgNS, 'rect');
      const tall = Math.max(2, (Math.log10(count + 1) / Math.log10(most + 1)) * height);
      rect.setAttribute('x', String(k * step + step * 0.1));
      rect.setAttribute('width', String(Math.max(1, step * 0.8)));
      rect.setAttribute('y', String(height - tall));
      rect.setAttribute('height', String(tall));
      rect.setAttribute('tabindex', '0');
      rect.setAttribute('role', 'button');
      rect.setAttribute('aria-label', `size ${size}: ${count} ${count === 1 ? 'group' : 'groups'}`);
      rect.dataset.size = size;
      const tip = document.createElementNS(svgNS, 'title');
      tip.textContent = `size ${size}: ${count} ${count === 1 ? 'group' : 'groups'}`;
      rect.append(tip);
      const pick = () => {
        chosenSize = chosenSize === size ? null : size;
        for (const other of svg.querySelectorAll('rect')) other.classList.toggle('chosen', Number(other.dataset.size) === chosenSize);
        choose();
      };
      rect.addEventListener('click', pick);
      rect.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' || event.key === ' ') { event.preventDefault(); pick(); }
      });
      svg.append(rect);
      if (k === 0 || k === ordered.length - 1 || ordered.length <= 12) {
        const label = document.createElementNS(svgNS, 'text');
        label.setAttribute('x', String(k * step + step / 2));
        label.setAttribute('y', String(height + 13));
        label.setAttribute('text-anchor', 'middle');
        label.textContent = String(size);
        svg.append(label);
      }
    });
    $('histogram').append(svg);
    $('all-sizes').addEventListener('click', () => {
      chosenSize = null;
      for (const other of svg.querySelectorAll('rect')) other.classList.remove('chosen');
      choose();
    });
  }

  // group_key,file,line,decision for every member of each group marked:
  // the line counted within its file.
  function decisions() {
    const field = (text) => (/[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text);
    const rows = ['group_key,file,line,decision'];
    const marked = [...new Set([...apartGroups, ...apartMembers.keys()])].sort((x, y) => x - y);
    for (const index of marked) {
      const group = groupAt(index);
      const members = apartMembers.get(index) || new Set();
      for (let k = 1; k < group.length; ++k) {
        const file = withFiles ? group[k][2] : 0;
        const line = group[k][0] - facts.first_lines[file] + 1;
        const decision = apartGroups.has(index) || members.has(k - 1) ? 'apart' : 'same';
        rows.push([field(group[0]), field(facts.files[file]), String(line), decision].join(','));
      }
    }
    return `${rows.join('\n')}\n`;
  }

  $('download').addEventListener('click', () => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([decisions()], { type: 'text/csv' }));
    link.download = 'decisions.csv';
    document.body.append(link);
    link.click();
    link.remove();
  });

  function focusCard(position) {
    if (visible.length === 0) return;
    current = Math.max(0, Math.min(visible.length - 1, position));
    while (drawn <= current) drawMore();
    const target = cards.children[current];
    target.focus({ preventScroll: true });
    target.scrollIntoView({ block: 'nearest' });
  }

  const search = $('search');
  search.addEventListener('input', () => {
    query = search.value;
    choose();
  });
  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.target instanceof HTMLInputElement && event.target.type !== 'checkbox') {
      if (event.key === 'Escape') search.blur();
      return;
    }
    if (event.key === '/') {
      event.preventDefault();
      search.focus();
    } else if (event.key === 'j') {
      focusCard(current + 1);
    } else if (event.key === 'k') {
      focusCard(current - 1);
    } else if (event.key === 'x' && current >= 0) {
      cards.children[current].querySelector('.not-a-group').click();
    }
  });
  cards.addEventListener('focusin', (event) => {
    const at = event.target.closest('.card');
    if (at) current = Array.prototype.indexOf.call(cards.children, at);
  });

  // Cards are drawn as the end of the list scrolls into view.
  // While the end stays in view the observer says nothing more: it is
  // watched anew after each chunk, which tells again.
  const more = $('more');
  const watcher = new IntersectionObserver((entries) => {
    if (!entries.some((entry) => entry.isIntersecting) || drawn >= visible.length) return;
    drawMore();
    watcher.unobserve(more);
    watcher.observe(more);
  }, { rootMargin: '800px' });
  watcher.observe(more);

  histogram();
  choose();
  performance.mark('interactive');
})();

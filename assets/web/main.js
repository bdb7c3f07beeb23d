'use strict';

// The download page: asks the device for its shared files, waits for the
// user there to accept this browser, then lists the files as download links.
(function () {
  var storageKey = 'qinghedu-web-session';
  var statusEl = document.getElementById('status');

  function readableSize(bytes) {
    var units = ['B', 'KB', 'MB', 'GB', 'TB'];
    var value = bytes;
    var unit = 0;
    while (value >= 1024 && unit < units.length - 1) {
      value /= 1024;
      unit++;
    }
    return (unit === 0 ? String(value) : value.toFixed(1)) + ' ' + units[unit];
  }

  function savedSession() {
    try { return window.sessionStorage.getItem(storageKey); } catch (e) { return null; }
  }

  function saveSession(id) {
    try { window.sessionStorage.setItem(storageKey, id); } catch (e) { /* private mode */ }
  }

  function showStatus(text, rejected) {
    statusEl.textContent = text;
    statusEl.className = rejected ? 'rejected' : '';
    statusEl.hidden = false;
  }

  function showFiles(texts, offer) {
    document.getElementById('files-title').textContent = texts.files;
    document.getElementById('name-title').textContent = texts.fileName;
    document.getElementById('size-title').textContent = texts.size;
    var body = document.getElementById('files');
    body.textContent = '';
    Object.keys(offer.files).forEach(function (id) {
      var file = offer.files[id];
      var row = document.createElement('tr');
      var name = document.createElement('td');
      name.className = 'name';
      var link = document.createElement('a');
      link.href = '/api/corvane/v2/download?sessionId=' + encodeURIComponent(offer.sessionId)
        + '&fileId=' + encodeURIComponent(id);
      link.setAttribute('download', file.fileName.replace(/\//g, '-'));
      link.textContent = file.fileName;
      link.dataset.fileId = id;
      name.appendChild(link);
      var size = document.createElement('td');
      size.className = 'size';
      size.textContent = readableSize(file.size);
      row.appendChild(name);
      row.appendChild(size);
      body.appendChild(row);
    });
    statusEl.hidden = true;
    document.getElementById('list').hidden = false;
    document.body.dataset.state = 'files';
  }

  function start() {
    fetch('/i18n.json').then(function (r) {
      if (!r.ok) throw new Error('texts ' + r.status);
      return r.json();
    }).then(function (texts) {
      showStatus(texts.waiting, false);
      document.body.dataset.state = 'waiting';
      var url = '/api/corvane/v2/prepare-download';
      var earlier = savedSession();
      if (earlier) url += '?sessionId=' + encodeURIComponent(earlier);
      return fetch(url, { method: 'POST' }).then(function (r) {
        if (r.status === 403) {
          showStatus(texts.rejected, true);
          document.body.dataset.state = 'rejected';
          return;
        }
        if (!r.ok) throw new Error('offer ' + r.status);
        return r.json().then(function (offer) {
          saveSession(offer.sessionId);
          showFiles(texts, offer);
        });
      });
    }).catch(function (e) {
      showStatus(String(e && e.message ? e.message : e), true);
      document.body.dataset.state = 'error';
    });
  }

  start();
}());

// Command vessik-widget is a stand-in for the add-on's tray widget, used
// only as a benchmark payload for the installer. It polls a usage endpoint
// over HTTPS, renders the current usage as a small PNG icon, and can open
// the dashboard in the browser. It is built for Windows only and never has
// to be run; it exists so that the linker keeps a realistic set of
// standard-library packages (net/http, crypto/tls, encoding/json, image/png,
// os/exec, syscall, time).
package main

import (
	"bytes"
	"context"
	"crypto/tls"
	"encoding/json"
	"errors"
	"flag"
	"fmt"
	"image"
	"image/color"
	"image/png"
	"io"
	"log"
	"net/http"
	"os"
	"os/exec"
	"path/filepath"
	"syscall"
	"time"
	"unsafe"
)

// Usage is the JSON document served by the usage endpoint.
type Usage struct {
	Plan      string    `json:"plan"`
	Used      float64   `json:"used"`
	Limit     float64   `json:"limit"`
	ResetsAt  time.Time `json:"resets_at"`
	Updated   time.Time `json:"updated"`
	Dashboard string    `json:"dashboard"`
}

// Fraction is the used share of the limit, clamped to [0, 1].
func (u Usage) Fraction() float64 {
	if u.Limit <= 0 {
		return 0
	}
	f := u.Used / u.Limit
	if f < 0 {
		return 0
	}
	if f > 1 {
		return 1
	}
	return f
}

type config struct {
	Endpoint string        `json:"endpoint"`
	Token    string        `json:"token"`
	Interval time.Duration `json:"interval"`
	Insecure bool          `json:"insecure"`
}

func loadConfig(path string) (config, error) {
	c := config{Endpoint: "https://127.0.0.1:8443/v1/usage", Interval: time.Minute}
	b, err := os.ReadFile(path)
	if errors.Is(err, os.ErrNotExist) {
		return c, nil
	}
	if err != nil {
		return c, err
	}
	if err := json.Unmarshal(b, &c); err != nil {
		return c, fmt.Errorf("%s: %w", path, err)
	}
	if c.Interval < 5*time.Second {
		c.Interval = 5 * time.Second
	}
	return c, nil
}

func newClient(c config) *http.Client {
	tr := &http.Transport{
		TLSClientConfig: &tls.Config{
			MinVersion:         tls.VersionTLS12,
			InsecureSkipVerify: c.Insecure,
		},
		ForceAttemptHTTP2:   true,
		MaxIdleConns:        2,
		IdleConnTimeout:     90 * time.Second,
		TLSHandshakeTimeout: 10 * time.Second,
	}
	return &http.Client{Transport: tr, Timeout: 20 * time.Second}
}

func fetch(ctx context.Context, cl *http.Client, c config) (Usage, error) {
	var u Usage
	req, err := http.NewRequestWithContext(ctx, http.MethodGet, c.Endpoint, nil)
	if err != nil {
		return u, err
	}
	req.Header.Set("Accept", "application/json")
	req.Header.Set("User-Agent", "vessik-widget/1.0")
	if c.Token != "" {
		req.Header.Set("Authorization", "Bearer "+c.Token)
	}
	resp, err := cl.Do(req)
	if err != nil {
		return u, err
	}
	defer resp.Body.Close()
	if resp.StatusCode != http.StatusOK {
		io.Copy(io.Discard, io.LimitReader(resp.Body, 4096))
		return u, fmt.Errorf("usage endpoint: %s", resp.Status)
	}
	if err := json.NewDecoder(io.LimitReader(resp.Body, 1<<20)).Decode(&u); err != nil {
		return u, fmt.Errorf("usage endpoint: %w", err)
	}
	return u, nil
}

// renderIcon draws a 32x32 ring gauge whose colour goes from green to red.
func renderIcon(u Usage) ([]byte, error) {
	const n = 32
	img := image.NewNRGBA(image.Rect(0, 0, n, n))
	f := u.Fraction()
	fill := color.NRGBA{R: uint8(255 * f), G: uint8(200 * (1 - f)), B: 60, A: 255}
	track := color.NRGBA{R: 80, G: 80, B: 80, A: 160}
	for y := 0; y < n; y++ {
		for x := 0; x < n; x++ {
			dx, dy := float64(x)-15.5, float64(y)-15.5
			d2 := dx*dx + dy*dy
			if d2 > 15.5*15.5 || d2 < 9*9 {
				continue
			}
			// Fill the bottom part of the ring up to the used fraction.
			if float64(n-y) <= f*n {
				img.SetNRGBA(x, y, fill)
			} else {
				img.SetNRGBA(x, y, track)
			}
		}
	}
	var buf bytes.Buffer
	enc := png.Encoder{CompressionLevel: png.BestCompression}
	if err := enc.Encode(&buf, img); err != nil {
		return nil, err
	}
	return buf.Bytes(), nil
}

var (
	user32          = syscall.NewLazyDLL("user32.dll")
	procMessageBoxW = user32.NewProc("MessageBoxW")
)

func messageBox(title, text string) {
	t, _ := syscall.UTF16PtrFromString(title)
	m, _ := syscall.UTF16PtrFromString(text)
	procMessageBoxW.Call(0, uintptr(unsafe.Pointer(m)), uintptr(unsafe.Pointer(t)), 0x40)
}

func openDashboard(url string) error {
	cmd := exec.Command("rundll32.exe", "url.dll,FileProtocolHandler", url)
	cmd.SysProcAttr = &syscall.SysProcAttr{HideWindow: true}
	return cmd.Start()
}

func main() {
	dir, err := os.UserConfigDir()
	if err != nil {
		dir = "."
	}
	cfgPath := flag.String("config", filepath.Join(dir, "vessik-meter", "config.json"), "configuration file")
	once := flag.Bool("once", false, "poll once, write the icon and exit")
	dash := flag.Bool("dashboard", false, "open the dashboard after the first poll")
	flag.Parse()

	c, err := loadConfig(*cfgPath)
	if err != nil {
		messageBox("Vessik Widget", err.Error())
		os.Exit(1)
	}
	cl := newClient(c)
	iconPath := filepath.Join(os.TempDir(), "vessik-widget.png")
	tick := time.NewTicker(c.Interval)
	defer tick.Stop()
	for first := true; ; first = false {
		ctx, cancel := context.WithTimeout(context.Background(), 30*time.Second)
		u, err := fetch(ctx, cl, c)
		cancel()
		if err != nil {
			log.Printf("poll: %v", err)
		} else {
			if b, err := renderIcon(u); err == nil {
				_ = os.WriteFile(iconPath, b, 0o644)
			}
			if first && *dash && u.Dashboard != "" {
				if err := openDashboard(u.Dashboard); err != nil {
					log.Printf("dashboard: %v", err)
				}
			}
		}
		if *once {
			return
		}
		<-tick.C
	}
}
